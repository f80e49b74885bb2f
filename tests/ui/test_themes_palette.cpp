// Theme bookkeeping and palettes without any window: names, commands, the "os" text, and the
// style sheets; and the save dialog's extension rule.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/AppContext.h"
#include "platform/Text.h"
#include "ui/CommandIds.h"
#include "ui/Themes.h"
#include "ui/UIStyle.h"
#include "ui/WindowHelpers.h"

namespace {

TEST(ThemeNames, EachIdHasItsNameAndAnyOtherIsDefault) {
    const std::pair<int, const char*> cases[] = {{25, "Blue"},    {26, "Gray"},   {27, "White"},
                                                 {28, "Black"},   {0, "Default"}, {24, "Default"},
                                                 {29, "Default"}, {-1, "Default"}};
    for (const auto& [id, name] : cases) EXPECT_STREQ(UIStyleName(id), name) << id;
}

TEST(ThemeNames, TheFourCommandsPickTheirThemesOnceRegistered) {
    RegisterUIStyles();
    const std::pair<int, int> cases[] = {{ID_UI_STYLE_BLUE, 25}, {ID_UI_STYLE_WHITE, 27},
                                         {ID_UI_STYLE_GRAY, 26}, {ID_UI_STYLE_BLACK, 28},
                                         {ID_ABOUT, 0},          {0, 0}};
    for (const auto& [command, theme] : cases) EXPECT_EQ(UIStyleForCommand(command), theme) << command;
}

TEST(ThemeNames, TheOsTextEndsWithTheThemeNameInParentheses) {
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

TEST(ThemePalettes, FourDistinctLooksAndTheToolkitsOwnForAnyOtherId) {
    std::set<std::string> bands, windows;
    for (int id : {25, 26, 27, 28}) {
        ASSERT_TRUE(HasThemePalette(id));
        const STRUCT_THEME_PALETTE& p = GetThemePalette(id);
        EXPECT_EQ(p.themeId, id);
        bands.insert(p.band.GetAsString(wxC2S_HTML_SYNTAX).utf8_string());
        windows.insert(p.window.GetAsString(wxC2S_HTML_SYNTAX).utf8_string());
        const std::string css = BuildThemeStyleSheet(p);
        EXPECT_NE(css.find(p.window.GetAsString(wxC2S_HTML_SYNTAX).utf8_string()), std::string::npos) << id;
        EXPECT_NE(css.find("button"), std::string::npos) << id;
        EXPECT_NE(css.find("entry"), std::string::npos) << id;
    }
    EXPECT_EQ(bands.size(), 4u);
    EXPECT_EQ(windows.size(), 4u);
    for (int id : {0, 24, 29}) {
        EXPECT_FALSE(HasThemePalette(id));
        EXPECT_EQ(BuildThemeStyleSheet(GetThemePalette(id)), "") << id;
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
