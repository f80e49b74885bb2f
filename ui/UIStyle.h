#pragma once
// Colour themes (ids 25 to 28 and their commands) and the main window's title.
#include <string>

inline constexpr int kUIStyleBlue = 25;
inline constexpr int kUIStyleGray = 26;
inline constexpr int kUIStyleWhite = 27;
inline constexpr int kUIStyleBlack = 28;

// "Blue", "Gray", "White", "Black"; "Default" for any other id.
const char* UIStyleName(int themeId);
// Binds the four "UI Style" commands to their themes; the application object calls it once.
void RegisterUIStyles();
// The theme of a "UI Style" command, 0 for any other command (and before RegisterUIStyles).
int UIStyleForCommand(int commandId);

// Sets the main window's title: product name, a blank, version and suffix.
void RefreshMainTitle();
// The first timer tick's theme step; returns when any dialog it shows has been closed.
void ShowUIStyleOnFirstRun();
// Bookkeeping after a theme switch: the id and name in the application context, the "os" text,
// and the colours of every grid in g_vecGrids.
void ApplyUIStyle(int themeId);
void UpdateUIStyleName();
