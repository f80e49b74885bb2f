// UI style bookkeeping and palettes without any window: names, commands, the "os" text, and the
// style sheets; and the save dialog's extension rule.
#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/AppContext.h"
#include "foundation/OsDescription.h"
#include "platform/Text.h"
#include "ui/CommandIds.h"
#include "ui/Themes.h"
#include "ui/UIStyle.h"
#include "ui/WindowHelpers.h"

namespace {

TEST(UIStyleNames, EachIdHasItsNameAndAnyOtherIsDefault) {
    const std::pair<int, const char*> cases[] = {{25, "Blue"},    {26, "Gray"},   {27, "White"},
                                                 {28, "Black"},   {0, "Default"}, {24, "Default"},
                                                 {29, "Default"}, {-1, "Default"}};
    for (const auto& [id, name] : cases) EXPECT_STREQ(UIStyleName(id), name) << id;
}

TEST(UIStyleNames, TheFourCommandsPickTheirStylesOnceRegistered) {
    RegisterUIStyles();
    const std::pair<int, int> cases[] = {{ID_UI_STYLE_BLUE, 25}, {ID_UI_STYLE_WHITE, 27},
                                         {ID_UI_STYLE_GRAY, 26}, {ID_UI_STYLE_BLACK, 28},
                                         {ID_ABOUT, 0},          {0, 0}};
    for (const auto& [command, style] : cases) EXPECT_EQ(UIStyleForCommand(command), style) << command;
}

TEST(UIStyleNames, TheOsTextEndsWithTheStyleNameInParentheses) {
    CStringW os;
    GetOsDescription(os);
    const std::string description = platform::WideToUtf8(os);
    const std::pair<int, const char*> cases[] = {{27, "White"}, {28, "Black"}, {7, "Default"}};
    for (const auto& [id, name] : cases) {
        g_AppContext.uiStyle = id;
        UpdateUIStyleName();
        EXPECT_EQ(g_AppContext.uiStyleName, name);
        EXPECT_EQ(g_AppContext.GetOsText(), description + "(" + name + ")");
    }
    g_AppContext.uiStyle = 0;
}

TEST(UIStylePalettes, FourDistinctLooksAndTheToolkitsOwnForAnyOtherId) {
    std::set<std::string> bands, windows;
    for (int id : {25, 26, 27, 28}) {
        ASSERT_TRUE(HasUIStylePalette(id));
        const STRUCT_UI_STYLE_PALETTE& p = GetUIStylePalette(id);
        EXPECT_EQ(p.styleId, id);
        bands.insert(p.band.GetAsString(wxC2S_HTML_SYNTAX).utf8_string());
        windows.insert(p.window.GetAsString(wxC2S_HTML_SYNTAX).utf8_string());
        const std::string css = BuildUIStyleSheet(p);
        EXPECT_NE(css.find(p.window.GetAsString(wxC2S_HTML_SYNTAX).utf8_string()), std::string::npos) << id;
        EXPECT_NE(css.find("button"), std::string::npos) << id;
        EXPECT_NE(css.find("entry"), std::string::npos) << id;
    }
    EXPECT_EQ(bands.size(), 4u);
    EXPECT_EQ(windows.size(), 4u);
    for (int id : {0, 24, 29}) {
        EXPECT_FALSE(HasUIStylePalette(id));
        EXPECT_EQ(BuildUIStyleSheet(GetUIStylePalette(id)), "") << id;
    }
}

TEST(Readability, ContrastRunsFromOneToTwentyOneAndAFailingColourGivesWayToBlackOrWhite) {
    EXPECT_NEAR(ContrastRatio(*wxBLACK, *wxWHITE), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(wxColour(0x2B, 0x57, 0x9A), wxColour(0x2B, 0x57, 0x9A)), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(wxColour(0x77, 0x77, 0x77), *wxWHITE), 4.48, 0.01);  // the usual threshold
    const wxColour light(0xF3, 0xF3, 0xF3), dark(0x1E, 0x1E, 0x1E), blue(0x2B, 0x57, 0x9A);
    EXPECT_EQ(ReadableOn({light}, dark), dark);
    EXPECT_EQ(ReadableOn({light}, *wxWHITE), *wxBLACK);  // white on a light tab
    EXPECT_EQ(ReadableOn({blue}, dark), *wxWHITE);
    // Readable on each background or replaced.
    EXPECT_EQ(ReadableOn({light, blue}, dark), *wxBLACK);
    EXPECT_EQ(ReadableOn({light}, wxNullColour), *wxBLACK);
}

TEST(UIStylePalettes, EveryTextColourReadsWellOnEachBackgroundItIsDrawnOn) {
    for (int id : {25, 26, 27, 28}) {
        const STRUCT_UI_STYLE_PALETTE& p = GetUIStylePalette(id);
        const struct {
            const char* what;
            wxColour text;
            std::vector<wxColour> backgrounds;
        } cases[] = {
            {"ribbon tabs", p.bandText, {p.band}},
            // A hovered tab, as while the "UI Style" menu is open, is drawn like the active one.
            {"ribbon page, hovered tab, buttons", p.bodyText, {p.body, p.hover, p.hoverBorder}},
            {"panel labels", p.bodyTextDim, {p.body}},
            {"windows", p.text, {p.window, p.body}},
            {"fields", p.fieldText, {p.field}},
            {"buttons", p.buttonText, {p.button, p.buttonHover}},
            {"accent", p.accentText, {p.accent}},
            {"pane caption", p.captionText, {p.caption}},
            {"links", p.link, {p.window, p.cell}},
            {"cells", p.cellText, {p.cell}},
            {"grid headers", p.labelText, {p.label}},
            {"selection", p.selectionText, {p.selection}},
            // A grid that lost the focus (to a box asking about its rows) still shows them.
            {"selection without the focus", p.inactiveSelectionText, {p.inactiveSelection}},
        };
        for (const auto& c : cases)
            for (const wxColour& background : c.backgrounds)
                EXPECT_GE(ContrastRatio(c.text, background), kReadableContrast) << id << " " << c.what;
        // The style dialog's frame stands out from the dialog.
        EXPECT_GE(ContrastRatio(FrameColour(p), p.window), 3.0) << id;
    }
}

TEST(UIStylePalettes, MarksAndEdgesStandOutFromEverythingTheyAreDrawnOn) {
    for (int id : {25, 26, 27, 28}) {
        const STRUCT_UI_STYLE_PALETTE& p = GetUIStylePalette(id);
        const struct {
            const char* what;
            wxColour mark;
            std::vector<wxColour> backgrounds;
        } cases[] = {
            // The focus mark: around buttons (also hovered), on a text box's and the grid's edge
            // between the page and the field or the cells and headers, and on the ribbon.
            {"focus mark", p.focus, {p.window, p.body, p.button, p.buttonHover, p.field, p.cell, p.label}},
            // An unticked check box is only its edge on a dialog, a page or the ribbon.
            {"check box edge", p.controlBorder, {p.window, p.body, p.field}},
            {"grid header lines", p.labelLine, {p.label}},
        };
        for (const auto& c : cases)
            for (const wxColour& background : c.backgrounds)
                EXPECT_GE(ContrastRatio(c.mark, background), kVisibleContrast)
                    << id << " " << c.what << " on " << background.GetAsString(wxC2S_HTML_SYNTAX);
        // A selected row stands apart from the others, with the grid's focus and without it (while
        // a box asks about the rows), and so does a text box's selection that lost the focus.
        EXPECT_GE(ContrastRatio(p.selection, p.cell), kVisibleContrast) << id;
        EXPECT_GE(ContrastRatio(p.inactiveSelection, p.cell), kVisibleContrast) << id;
        EXPECT_GE(ContrastRatio(p.inactiveSelection, p.field), kVisibleContrast) << id;
    }
}

TEST(SaveFileName, TheExtensionIsAddedOnlyWhenTheFileNameHasNoDot) {
    const std::pair<const char*, const char*> cases[] = {{"/home/u/list", "/home/u/list.csv"},
                                                         {"/home/u.v2/list", "/home/u.v2/list.csv"},
                                                         {"/home/u/list.v2", "/home/u/list.v2"},
                                                         {"/home/u/.hidden", "/home/u/.hidden"},
                                                         {"list", "list.csv"},
                                                         {"/home/u/list.csv", "/home/u/list.csv"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(AddExtensionIfNone(in, "csv"), out) << in;
}

}  // namespace
