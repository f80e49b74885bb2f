// The real program used with the keyboard alone, once per style, on a desktop with a window
// manager: no pointer event from the start to the end. A search is typed, run and waited for, its
// list exported to CSV through the ribbon and the save dialog, the style switched in the ribbon's
// menu, the About box opened and closed, and the program closed. After every key press a
// screenshot ("acceptance-keyboard-<style>-<press>-<what>.png") shows the style's focus mark on the
// control that has the focus and nowhere else in the main window, standing out 3:1 or more.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "tests/acceptance/StyledRun.h"
#include "tests/support/TestNet.h"
#include "ui/Themes.h"

namespace acceptance {
namespace {

using guitest::XWindowInfo;
using testkit::EngineKind;

// Where each control and its mark lie in the main window at its first size, relative to its
// top-left corner.
namespace stop {
const wxRect kKeywords{3, 169, 561, 27};
const wxRect kExtract{572, 170, 84, 25};
const wxRect kStop{658, 170, 86, 25};
const wxRect kFileTab{51, 1, 41, 24};
const wxRect kUIStyleTab{95, 1, 93, 24};
const wxRect kStart{5, 53, 39, 67};
const wxRect kExportTxt{96, 58, 151, 17};
const wxRect kExportCsv{96, 78, 155, 17};
const wxRect kAbout{306, 53, 41, 67};
const wxRect kMonitorPanel{358, 54, 122, 26};
}  // namespace stop

// In the export dialog, relative to it: the "All" box and OK.
const wxRect kExportAll{where::kExportAllBox - wxPoint(12, 12), wxSize(50, 24)};
const wxRect kExportOk{where::kExportOkButton - wxPoint(45, 18), wxSize(90, 36)};
// The theme dialog's "Ok", relative to it.
const wxRect kThemeOk{where::kThemeOkButton - wxPoint(45, 18), wxSize(90, 36)};

// The style the ribbon's menu switches to from each, and its letter there.
struct StyleSwitch {
    int from, to;
    const char* key;
};
const StyleSwitch kNextStyle[] = {{25, 26, "g"}, {26, 27, "w"}, {27, 28, "k"}, {28, 25, "b"}};

class KeyboardAcceptance : public StyledRunFixture {
  protected:
    void SetUp() override {
        StyledRunFixture::SetUp();
        if (HasFatalFailure()) return;
        // Blue is met as a new user meets it: on a first start, with the style dialog. The window
        // manager gives the new window the focus, as on a desktop.
        StartStyledRun("keyboard", GetParam().id == 25, false);
    }

    wxRect InMain(const wxRect& r) const {
        return wxRect(main.rect.GetPosition() + r.GetPosition(), r.GetSize());
    }
    static wxRect In(const XWindowInfo& window, const wxRect& r) {
        return wxRect(window.rect.GetPosition() + r.GetPosition(), r.GetSize());
    }

    // Waits until a screenshot shows the style's focus mark at `expected` (screen coordinates) and
    // nowhere else in the main window, standing out from what surrounds it.
    void ExpectMark(const std::string& what, const wxRect& expected) {
        ++presses;
        const std::string name = (presses < 10 ? "0" : "") + std::to_string(presses) + "-" + what;
        const wxRect at = wxRect(expected).Inflate(4);
        int inside = 0, elsewhere = 0;
        double contrast = 0;
        const bool shown = guitest::WaitUntil(
            [&] {
                wxImage shot;
                if (!guitest::LoadScreenshot(run->Shot(name), &shot)) return false;
                const wxRect box = MarkBox(shot, at, palette->focus, &inside);
                int inMain = 0, atInMain = 0;
                MarkBox(shot, main.rect, palette->focus, &inMain);
                MarkBox(shot, at * main.rect, palette->focus, &atInMain);
                elsewhere = inMain - atInMain;
                contrast = inside > 0 ? MarkContrast(shot, box, palette->focus) : 0;
                return inside >= 20 && elsewhere < 20 && contrast >= kVisibleContrast;
            },
            20000, false);
        EXPECT_TRUE(shown) << what << " (press " << presses << "): " << inside << " mark pixels there, "
                           << elsewhere << " elsewhere in the window, contrast " << contrast;
    }

    void Press(const std::string& key, const std::string& what, const wxRect& expected) {
        ASSERT_TRUE(guitest::PressNamedKey(key)) << key;
        ExpectMark(what, expected);
    }
    void Type(const std::string& text, const std::string& what, const wxRect& expected) {
        ASSERT_TRUE(guitest::TypeIntoFocus(text));
        ExpectMark(what, expected);
    }

    // Presses `key` and waits for the window it opens.
    XWindowInfo PressForWindow(const std::string& key, const std::string& title) {
        XWindowInfo window;
        EXPECT_TRUE(guitest::PressNamedKey(key) && run->WaitForWindow(title, &window)) << title;
        return window;
    }

    int presses = 0;
};

TEST_P(KeyboardAcceptance, SearchExportStyleAboutAndCloseWithTheKeyboardAloneWithTheMarkAfterEveryKey) {
    if (style.id == 25) {
        // The first start's style dialog opens with "Ok" focused and marked; Return closes it.
        XWindowInfo dialog;
        ASSERT_TRUE(run->WaitForWindow("", &dialog)) << run->ErrorOutput();
        ExpectMark("style-dialog", In(dialog, kThemeOk));
        ASSERT_TRUE(guitest::PressNamedKey("Return"));
        ASSERT_TRUE(run->WaitForWindowGone(""));
    }
    ExpectMark("start", InMain(stop::kKeywords));

    // Keywords typed over the remembered ones, and Extract pressed with the keyboard: the focus goes
    // to Stop while the search runs (one engine's answers are held meanwhile).
    ASSERT_TRUE(world.WaitForDefinitions()) << "the engines' definitions were not asked for";
    world.engines.Hold(EngineKind::Bing);
    Press("ctrl+a", "keywords-selected", InMain(stop::kKeywords));
    Type(kKeywords, "keywords-typed", InMain(stop::kKeywords));
    Press("Tab", "extract", InMain(stop::kExtract));
    Press("space", "stop-while-searching", InMain(stop::kStop));
    ASSERT_TRUE(world.engines.WaitForRequests(EngineKind::Bing, 1, 20000));
    world.engines.Release(EngineKind::Bing);

    // The completion box has its OK marked; closed, it gives the focus to Extract, which Stop hands
    // it to as the search ends.
    XWindowInfo box;
    ASSERT_TRUE(guitest::WaitUntil([&] { return run->Said(kCompletedText); }, 90000, false))
        << run->ErrorOutput() << Joined(run->Messages());
    ASSERT_TRUE(run->WaitForWindow("Telvanis", &box));
    ExpectMark("completion-box", box.rect);
    Press("Return", "extract-after-the-box", InMain(stop::kExtract));

    // Into the ribbon, along to "Export phones to csv" (Stop is disabled and passed over).
    Press("F10", "file-tab", InMain(stop::kFileTab));
    Press("Right", "ui-style-tab", InMain(stop::kUIStyleTab));
    Press("Right", "start", InMain(stop::kStart));
    Press("Right", "export-txt", InMain(stop::kExportTxt));
    Press("Right", "export-csv", InMain(stop::kExportCsv));

    // The export dialog: every column, then the save dialog's name field, then the question.
    const XWindowInfo exporting = PressForWindow("Return", "Export phone list");
    ASSERT_NE(exporting.id, 0u);
    ExpectMark("export-dialog", In(exporting, kExportOk));
    for (const char* step : {"url", "country"}) Press("shift+Tab", step, exporting.rect);
    Press("shift+Tab", "all", In(exporting, kExportAll));
    Press("space", "all-ticked", In(exporting, kExportAll));
    const XWindowInfo save = PressForWindow("Return", "Save As");
    ASSERT_NE(save.id, 0u);
    const wxRect nameField(save.rect.x, save.rect.y, save.rect.width, 60);
    ExpectMark("save-dialog", nameField);
    const std::string csv = home + "/keys.csv";
    Type(csv, "file-name-typed", nameField);
    const char* const kOpenNow = "Exporting is completed. Do you want to open the file now?";
    ASSERT_TRUE(guitest::PressNamedKey("Return"));
    ASSERT_TRUE(guitest::WaitUntil([&] { return run->Said(kOpenNow); }, 60000, false))
        << Joined(run->Messages());
    ASSERT_TRUE(run->WaitForWindow("Message", &box));
    ExpectMark("open-the-file-box", box.rect);
    // "Yes", the default: the desktop is asked to open the file, and the focus is back on the
    // ribbon's button once the dialog has gone.
    Press("Return", "export-csv-again", InMain(stop::kExportCsv));
    ASSERT_TRUE(run->WaitForWindowGone("Export phone list"));
    EXPECT_EQ(testkit::ReadFileText(csv), FakeWorld::CsvWithAllColumns(world.KeywordRows()));
    EXPECT_EQ(run->OpenedFiles(), csv + "\n");

    // The style menu from its tab; the next style's letter picks it, and the mark takes its colour.
    Press("Left", "export-txt-again", InMain(stop::kExportTxt));
    Press("Left", "start-again", InMain(stop::kStart));
    Press("Left", "ui-style-tab-again", InMain(stop::kUIStyleTab));
    Press("Return", "ui-style-menu", InMain(stop::kUIStyleTab));
    ASSERT_TRUE(guitest::WaitUntil(MenuOpen, 10000, false));
    const StyleSwitch next = *std::find_if(std::begin(kNextStyle), std::end(kNextStyle),
                                           [&](auto& s) { return s.from == style.id; });
    palette = &GetUIStylePalette(next.to);
    Press(next.key, "style-switched", InMain(stop::kUIStyleTab));
    EXPECT_FALSE(MenuOpen());

    // About, reached backwards round the end, opened and closed with Esc; Esc then leaves the
    // ribbon for where the focus was.
    Press("Left", "file-tab-again", InMain(stop::kFileTab));
    Press("Left", "monitor-panel", InMain(stop::kMonitorPanel));
    Press("Left", "about", InMain(stop::kAbout));
    const XWindowInfo about = PressForWindow("Return", "About");
    ASSERT_NE(about.id, 0u);
    ExpectMark("about-box", about.rect);
    Press("Escape", "about-again", InMain(stop::kAbout));
    Press("Escape", "back-on-extract", InMain(stop::kExtract));

    // Closed from the keyboard through the window manager.
    ASSERT_TRUE(guitest::PressNamedKey("alt+F4"));
    int code = -1;
    ASSERT_TRUE(run->WaitForEnd(60000, &code)) << "still running\n" << run->ErrorOutput();
    EXPECT_EQ(code, 0) << run->ErrorOutput();
    EXPECT_EQ(ToolkitFaults(run->ErrorOutput()), std::vector<std::string>{}) << run->ErrorOutput();
}

INSTANTIATE_TEST_SUITE_P(Styles, KeyboardAcceptance, ::testing::ValuesIn(kStyleCases), StyleCaseName);

}  // namespace
}  // namespace acceptance
