#pragma once
// The UI style: one of four looks (ids 25 to 28, one "UI Style" command each) or the toolkit's own (0).
// The style on screen is g_AppContext.uiStyle, changed only through SwitchUIStyle; everything else reads
// it. Also the main window's title.
#include <string>

inline constexpr int kUIStyleBlue = 25;
inline constexpr int kUIStyleGray = 26;
inline constexpr int kUIStyleWhite = 27;
inline constexpr int kUIStyleBlack = 28;

// "Blue", "Gray", "White", "Black"; "Default" for any other id.
const char* UIStyleName(int styleId);
// Binds the four "UI Style" commands to their styles; the application object calls it once.
void RegisterUIStyles();
// The style of a "UI Style" command, 0 for any other command (and before RegisterUIStyles).
int UIStyleForCommand(int commandId);

// Sets the main window's title: product name, a blank, version and suffix.
void RefreshMainTitle();
// The first timer tick's style step; returns when any dialog it shows has been closed.
void ShowUIStyleOnFirstRun();
// Bookkeeping after a switch once the view exists: the id and name in the application context, the
// "os" text, and the colours of every grid in g_vecGrids.
void ApplyUIStyle(int styleId);
void UpdateUIStyleName();

// The switch to a chosen style: the id, the new look for every window, then, once the view exists,
// the bookkeeping (ApplyUIStyle); and the choice is stored at once. The "UI Style" menu, the dialog
// and the first start's default switch through here.
void SwitchUIStyle(int styleId);

// The chosen style is kept in the settings file as "RecentVisualTheme" (section "UI") from the
// moment it is chosen, and shown again right after the next start has built the main window;
// without a stored style the look is the toolkit's own, 0.
inline constexpr const char* kUISettingsSection = "UI";
inline constexpr const char* kRecentUIStyleKey = "RecentVisualTheme";
void RestoreUIStyle();
