#pragma once
// The look of the four colour themes. One palette per theme is painted onto the parts that wx draws
// itself (the ribbon's art, the docking manager's art, grids) and, through one screen-wide GTK style
// sheet, onto every native control of every window, dialogs and message boxes included. Theme 0,
// and any id without a palette, is the toolkit's own look.
#include <wx/colour.h>

#include <initializer_list>
#include <string>

class wxGrid;
class wxRibbonBar;
class wxWindow;

struct STRUCT_THEME_PALETTE {
    int themeId = 0;
    // The ribbon: the tab band, the page body, and their texts.
    wxColour band, bandText, body, bodyText, bodyTextDim, hover, hoverBorder;
    // Windows, panels and native controls.
    wxColour window, text, disabledText, border;
    wxColour field, fieldText;  // text boxes, check marks, progress troughs
    wxColour button, buttonText, buttonHover;
    wxColour accent, accentText;    // selections, progress, the active pane caption
    wxColour caption, captionText;  // the inactive pane caption
    wxColour link;
    // Grids.
    wxColour cell, cellText, gridLine, label, labelText, selection, selectionText;
};

// Contrast of two colours as the eye reads text on a background: 1 (the same) to 21 (black on white).
double ContrastRatio(const wxColour& a, const wxColour& b);
// Text on a background is readable from this ratio on.
inline constexpr double kReadableContrast = 4.5;
// `preferred` when it reaches `minRatio` on every one of `backgrounds`; otherwise black or white,
// whichever reads better on the worst of them.
wxColour ReadableOn(std::initializer_list<wxColour> backgrounds, const wxColour& preferred,
                    double minRatio = kReadableContrast);

// True for the ids 25 to 28.
bool HasThemePalette(int themeId);
// The palette of a theme id; the default look's palette for any other id.
const STRUCT_THEME_PALETTE& GetThemePalette(int themeId);

// The one-pixel frame drawn around windows that have no frame of their own (the theme dialog).
wxColour FrameColour(const STRUCT_THEME_PALETTE& palette);

// The style sheet a palette gives the native controls; empty for the default look.
std::string BuildThemeStyleSheet(const STRUCT_THEME_PALETTE& palette);

// The theme whose look is on screen: 0 until the first switch.
int GetVisualTheme();
// Switches the look of every window to `themeId`: the style sheet, and the ribbons, docking
// managers and grids found below each top-level window. UI thread only.
void ApplyVisualTheme(int themeId);
// Paints the current look onto one window tree, for windows made after the switch.
void PaintVisualTheme(wxWindow* root);
// Paints one palette onto a ribbon or a grid.
void PaintRibbon(wxRibbonBar* ribbon, const STRUCT_THEME_PALETTE& palette);
void PaintGrid(wxGrid* grid, const STRUCT_THEME_PALETTE& palette);
// Paints the palette of `themeId` onto every grid in g_vecGrids.
void RecolourGrids(int themeId);

// The theme switch: the new look for every window, then, once the view exists, the program's own
// bookkeeping (ApplyUIStyle). The "UI Style" menu and the theme dialog switch through here.
void SwitchUIStyle(int themeId);

// The look on screen is kept in the settings file as "RecentVisualTheme" (section "UI") when the
// main window closes, and switched to again right after the next start has built the main window;
// without a stored theme the switch is to the default look, theme 0.
inline constexpr const char* kUISettingsSection = "UI";
inline constexpr const char* kRecentVisualThemeKey = "RecentVisualTheme";
void StoreVisualTheme();
void RestoreVisualTheme();
