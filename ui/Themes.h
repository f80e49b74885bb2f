#pragma once
// The look of the four UI styles. One palette per style is painted onto the parts that wx draws
// itself (the ribbon's art, the docking manager's art, grids) and, through one screen-wide GTK style
// sheet, onto every native control of every window, dialogs and message boxes included. Style 0,
// and any id without a palette, is the toolkit's own look.
#include <wx/colour.h>

#include <initializer_list>
#include <string>

class wxAuiManager;
class wxGrid;
class wxRibbonBar;
class wxWindow;

struct STRUCT_UI_STYLE_PALETTE {
    int styleId = 0;
    // The ribbon: the tab band, the page body, and their texts.
    wxColour band, bandText, body, bodyText, bodyTextDim, hover, hoverBorder;
    // Windows, panels and native controls.
    wxColour window, text, disabledText, border;
    wxColour field, fieldText;  // text boxes, check marks, progress troughs
    wxColour button, buttonText, buttonHover;
    wxColour accent, accentText;    // selections, progress, the active pane caption
    wxColour caption, captionText;  // the inactive pane caption
    wxColour link;
    wxColour focus;          // the keyboard focus mark, on any surface it marks
    wxColour controlBorder;  // the edge of check boxes and radio buttons, ticked or not
    // Grids. The selection while the grid has the focus, and while it has not.
    wxColour cell, cellText, gridLine, label, labelText, labelLine, selection, selectionText;
    wxColour inactiveSelection, inactiveSelectionText;
};

// Contrast of two colours as the eye reads text on a background: 1 (the same) to 21 (black on white).
double ContrastRatio(const wxColour& a, const wxColour& b);
// Text on a background is readable from this ratio on; lines and marks that are not text (a focus
// mark, a check box's edge, a header's lines) are seen from the lower one on.
inline constexpr double kReadableContrast = 4.5;
inline constexpr double kVisibleContrast = 3.0;
// `preferred` when it reaches `minRatio` on every one of `backgrounds`; otherwise black or white,
// whichever reads better on the worst of them.
wxColour ReadableOn(std::initializer_list<wxColour> backgrounds, const wxColour& preferred,
                    double minRatio = kReadableContrast);

// True for the ids 25 to 28.
bool HasUIStylePalette(int styleId);
// The palette of a style id; the default look's palette for any other id.
const STRUCT_UI_STYLE_PALETTE& GetUIStylePalette(int styleId);

// The one-pixel frame drawn around windows that have no frame of their own (the style dialog).
wxColour FrameColour(const STRUCT_UI_STYLE_PALETTE& palette);
// The keyboard's mark where the program draws it itself (the ribbon): the style's focus colour, or
// the toolkit's selection colour in its own look.
wxColour FocusMarkColour(int styleId);
// Every window of the program shows where its focus is from the moment it is shown, not only once
// a key has been pressed in it. Once per process; nothing without the toolkit's calls.
void ShowFocusMarksFromTheStart();

// The style sheet a palette gives the native controls; empty for the default look.
std::string BuildUIStyleSheet(const STRUCT_UI_STYLE_PALETTE& palette);

// Style sheet classes of the program's own windows: a grid's edge, which takes the focus colour
// while the grid has the keyboard focus.
inline constexpr const char* kGridEdgeClass = "telv-grid";
inline constexpr const char* kFocusedClass = "telv-focused";
// Adds a class to a window's native widget, or takes it away; nothing without the toolkit's calls.
void SetUIStyleClass(wxWindow* window, const char* styleClass, bool on);

// Gives every window the look of `styleId`: the style sheet, and the ribbons and docking managers
// found below each top-level window (grids are recoloured by RecolourGrids). UI thread only.
void PaintUIStyle(int styleId);
// Paints one palette onto a ribbon, a docking manager (its captions and sashes) or a grid.
void PaintRibbon(wxRibbonBar* ribbon, const STRUCT_UI_STYLE_PALETTE& palette);
void PaintDockArt(wxAuiManager* manager, const STRUCT_UI_STYLE_PALETTE& palette);
void PaintGrid(wxGrid* grid, const STRUCT_UI_STYLE_PALETTE& palette);
// Paints the palette of `styleId` onto every grid in g_vecGrids.
void RecolourGrids(int styleId);
