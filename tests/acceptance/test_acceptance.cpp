// The real program, started as a user starts it and driven only from outside its process, against
// a web of loopback fakes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "foundation/Settings.h"
#include "tests/acceptance/AcceptanceFixture.h"
#include "tests/support/TestNet.h"
#include "ui/Themes.h"

namespace acceptance {
namespace {

using guitest::XWindowInfo;
using testkit::EngineKind;


std::string RowsText(const std::vector<ExpectedRow>& rows) { return FakeWorld::CsvWithAllColumns(rows); }

class AcceptanceTest : public AcceptanceFixture<> {
  protected:
    // Types the keywords, presses Extract and waits for the completion box, answering it. Checks on
    // the way that rows and the monitor's count appear while the search still runs.
    // `emptyGrid`, when given, receives the grid's pixels before the search.
    void SearchToTheEnd(ProgramRun& run, const std::string& keywords, std::string* emptyGrid = nullptr) {
        ASSERT_TRUE(world.WaitForDefinitions()) << "the engines' definitions were not asked for";
        ASSERT_TRUE(run.TypeKeywords(keywords));
        const std::string before = run.Shot("before-extract");
        ASSERT_TRUE(run.Click(where::kExtractButton));
        const std::string gridBefore = AreaPixels(before, run.OnScreen(where::kGridRows));
        if (emptyGrid) *emptyGrid = gridBefore;
        const std::string countBefore = AreaPixels(before, run.OnScreen(where::kMonitorPhones));
        bool rowsWhileRunning = false, countWhileRunning = false;
        int shots = 0;
        ASSERT_TRUE(guitest::WaitUntil(
            [&] {
                if (run.Said(kCompletedText)) return true;
                if (rowsWhileRunning && countWhileRunning) return false;
                const std::string shot = run.Shot("running-" + std::to_string(shots++ % 4));
                if (run.Said(kCompletedText)) return true;  // the shot may show the end already
                rowsWhileRunning =
                    rowsWhileRunning || AreaPixels(shot, run.OnScreen(where::kGridRows)) != gridBefore;
                countWhileRunning =
                    countWhileRunning || AreaPixels(shot, run.OnScreen(where::kMonitorPhones)) != countBefore;
                return false;
            },
            90000, false))
            << run.ErrorOutput() << Joined(run.Messages());
        EXPECT_TRUE(rowsWhileRunning) << "no rows appeared while the search ran";
        EXPECT_TRUE(countWhileRunning) << "the monitor's count did not change while the search ran";
        ASSERT_TRUE(run.AnswerBox(kCompletedText, "Return"));
        run.Shot("completed");
    }

    // The keywords of every usage report the vendor received, in arrival order, once `count` arrived.
    std::vector<std::string> ReportedKeywords(size_t count) const {
        world.vendor.WaitForCalls(testkit::FakeVendorService::kUsageReportPath, count, guitest::kHangMs);
        std::vector<std::string> keywords;
        for (const auto& call : world.vendor.Calls(testkit::FakeVendorService::kUsageReportPath))
            keywords.push_back(call.members["keywords"].asString());
        return keywords;
    }
};

// A first start asks for the theme; the chosen theme and the last keywords come back at the next start.
TEST_F(AcceptanceTest, FirstStartAsksForTheThemeAndTheNextStartRemembersThemeAndKeywords) {
    auto first = StartRun("first-start", 0);
    ASSERT_TRUE(first->WaitForMainWindow()) << first->ErrorOutput();
    XWindowInfo dialog;
    ASSERT_TRUE(first->WaitForWindow("", &dialog)) << first->ErrorOutput();
    // The first start shows the blue look behind the dialog.
    const std::string blue = AreaPixels(first->Shot("theme-dialog"), first->OnScreen(where::kRibbonTabs));
    guitest::FocusWindow(dialog.id);
    ASSERT_TRUE(guitest::ClickScreenPoint(dialog.rect.GetPosition() + where::kThemeBlackRadio));
    first->Shot("theme-black-picked");
    ASSERT_TRUE(guitest::ClickScreenPoint(dialog.rect.GetPosition() + where::kThemeOkButton));
    ASSERT_TRUE(first->WaitForWindowGone(""));
    std::string themed;
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            themed = AreaPixels(first->Shot("themed"), first->OnScreen(where::kRibbonTabs));
            return !themed.empty() && themed != blue;
        },
        guitest::kHangMs, false));

    // Keywords are kept when a search starts with them. Bing's answers are held, so the search
    // still runs when the window closes.
    world.engines.Hold(EngineKind::Bing);
    ASSERT_TRUE(first->TypeKeywords("garden tools"));
    ASSERT_TRUE(first->Click(where::kExtractButton));
    ASSERT_TRUE(world.engines.WaitForRequests(EngineKind::Bing, 1, 20000));
    CloseWithExitCodeZero(*first);
    // The search ended by the close still reports.
    EXPECT_EQ(ReportedKeywords(1), std::vector<std::string>{"garden tools"});
    CSettingsFile kept;
    ASSERT_TRUE(kept.Load(guitest::SettingsFilePathFor(home)));
    EXPECT_EQ(kept.GetString("UI", "RecentVisualTheme"), std::to_string(kBlackTheme));

    world.engines.ClearRequests();
    auto second = std::make_unique<ProgramRun>("restart", home);
    ASSERT_TRUE(second->StartAgain());
    ASSERT_TRUE(second->WaitForMainWindow()) << second->ErrorOutput();
    // No theme dialog this time, and the same look as after the choice.
    XWindowInfo none;
    EXPECT_FALSE(second->WaitForWindow("", &none, 2000));
    EXPECT_TRUE(guitest::WaitUntil(
        [&] { return AreaPixels(second->Shot("restarted"), second->OnScreen(where::kRibbonTabs)) == themed; },
        guitest::kHangMs, false));
    // Extract without typing searches for the remembered keywords.
    ASSERT_TRUE(second->Click(where::kExtractButton));
    ASSERT_TRUE(world.engines.WaitForRequests(EngineKind::Bing, 1, 20000));
    EXPECT_EQ(world.engines.CountOf(EngineKind::Bing, "garden+tools"),
              world.engines.CountOf(EngineKind::Bing));
    CloseWithExitCodeZero(*second);
    EXPECT_EQ(ReportedKeywords(2), (std::vector<std::string>{"garden tools", "garden tools"}));
}

// Scenarios 2 and 3: the keyword search over all engines, then both exports.
TEST_F(AcceptanceTest, KeywordSearchListsEveryPlantedNumberAndBothExportsHoldThem) {
    auto run = StartRun("keyword-search", kBlueTheme);
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput() << Joined(run->Messages());
    SearchToTheEnd(*run, kKeywords);
    for (EngineKind kind : testkit::kAllEngineKinds)
        EXPECT_GE(world.engines.CountOf(kind, "shoe+shop"), 2u) << testkit::EngineName(kind);

    const std::string csv = home + "/phones.csv";
    ASSERT_TRUE(run->Export(true, true, csv)) << run->ErrorOutput() << Joined(run->Messages());
    EXPECT_EQ(testkit::ReadFileText(csv), RowsText(world.KeywordRows()));
    const std::string txt = home + "/phones.txt";
    ASSERT_TRUE(run->Export(false, false, txt)) << run->ErrorOutput() << Joined(run->Messages());
    EXPECT_EQ(testkit::ReadFileText(txt), FakeWorld::TextWithNumbers(world.KeywordRows()));
    EXPECT_EQ(run->OpenedFiles(), "") << "the file was opened though the answer was No";
    run->Shot("exported");
    CloseWithExitCodeZero(*run);
    EXPECT_EQ(ReportedKeywords(1), std::vector<std::string>{kKeywords});
}

// Scenario 4: a site address in the keyword box crawls that site.
TEST_F(AcceptanceTest, SiteCrawlListsExactlyTheSitesNumbers) {
    auto run = StartRun("site-crawl", kBlueTheme);
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput() << Joined(run->Messages());
    SearchToTheEnd(*run, world.SiteAddress());
    const std::string csv = home + "/site.csv";
    ASSERT_TRUE(run->Export(true, true, csv)) << run->ErrorOutput() << Joined(run->Messages());
    EXPECT_EQ(testkit::ReadFileText(csv), RowsText(world.SiteRows()));
    for (const char* page : {"/index.html", "/a.html", "/b.html", "/gone.html"})
        EXPECT_GE(world.site.Hits(page), 1u) << page;
    for (EngineKind kind : testkit::kAllEngineKinds) EXPECT_EQ(world.engines.CountOf(kind), 0u);
    CloseWithExitCodeZero(*run);
    EXPECT_EQ(ReportedKeywords(1), std::vector<std::string>{world.SiteAddress()});
}

// Scenario 5: two rows deleted, the list cleared, and the window closed while a search runs.
TEST_F(AcceptanceTest, DeleteTwoRowsClearAndCloseDuringASearch) {
    // A main settings file from elsewhere whose table lacks the key column, which SQLite cannot add:
    // the start-up's schema step fails, and the vendor's error log hears of it.
    const std::string dataDir = home + "/Telvanis";
    std::filesystem::create_directories(dataDir);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir + "/m.dll").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE [cfg] ([val] VARCHAR(255))", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto run = StartRun("delete-clear-close", kBlueTheme);
    ASSERT_TRUE(run->AnswerBox("SQL ERROR2: ALTER TABLE [cfg] ADD [id] INTEGER NOT NULL PRIMARY KEY", "Return"))
        << run->ErrorOutput();
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput() << Joined(run->Messages());
    std::string empty;
    SearchToTheEnd(*run, kKeywords, &empty);

    ASSERT_TRUE(run->Click(where::kFirstRowPhone));
    ASSERT_TRUE(run->Click(where::kFirstRowPhone + wxPoint(0, where::kRowStep), "shift"));
    run->Shot("two-rows-selected");
    ASSERT_TRUE(guitest::PressNamedKey("Delete"));
    ASSERT_TRUE(run->AnswerBox("Are you sure to delete selected phones?", "Return"));
    const std::string csv = home + "/after-delete.csv";
    ASSERT_TRUE(run->Export(true, true, csv)) << run->ErrorOutput() << Joined(run->Messages());
    const std::vector<ExpectedRow> all = world.KeywordRows();
    std::set<std::string> allLines, keptLines;
    for (const ExpectedRow& row : all) allLines.insert(RowsText({row}));
    const std::string kept = testkit::ReadFileText(csv);
    for (size_t at = 0; at < kept.size();) {
        const size_t end = kept.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << kept;
        keptLines.insert(kept.substr(at, end + 2 - at));
        at = end + 2;
    }
    EXPECT_EQ(keptLines.size(), all.size() - 2) << kept;
    for (const std::string& line : keptLines) EXPECT_EQ(allLines.count(line), 1u) << line;

    ASSERT_TRUE(run->Click(where::kClearButton));
    ASSERT_TRUE(guitest::WaitUntil(
        [&] { return AreaPixels(run->Shot("cleared"), run->OnScreen(where::kGridRows)) == empty; },
        guitest::kHangMs, false));

    // Google's answers are held, so the search still runs when the window closes.
    world.engines.Hold(EngineKind::Google);
    const size_t asked = world.engines.CountOf(EngineKind::Google);
    ASSERT_TRUE(run->Click(where::kExtractButton));
    ASSERT_TRUE(world.engines.WaitForRequests(EngineKind::Google, asked + 1, 20000));
    run->Shot("searching-again");
    CloseWithExitCodeZero(*run);
    // One report per search, the one ended by the close included.
    EXPECT_EQ(ReportedKeywords(2), (std::vector<std::string>{kKeywords, kKeywords}));
    const auto uploads = world.vendor.Calls(testkit::FakeVendorService::kErrorLogPath);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].members["appid"].asInt(), 200);
    EXPECT_EQ(uploads[0].members["memo"].asString(),
              "[SQLITE_MISUSE][ALTER TABLE [cfg] ADD [id] INTEGER NOT NULL PRIMARY KEY]");
}

}  // namespace
}  // namespace acceptance

namespace acceptance {
namespace {

struct ThemeOnScreen {
    int id;
    const char* name;
    wxPoint radio;        // in the theme dialog
    const char* menuKey;  // its mnemonic in the "UI Style" menu
};
const ThemeOnScreen kThemesOnScreen[] = {{25, "blue", where::kThemeBlueRadio, "b"},
                                         {28, "black", where::kThemeBlackRadio, "k"},
                                         {26, "gray", where::kThemeGrayRadio, "g"},
                                         {27, "white", where::kThemeWhiteRadio, "w"}};

bool PixelIs(const std::string& shot, const wxPoint& at, const wxColour& expected) {
    wxColour seen;
    return !shot.empty() && guitest::ReadPixel(shot, at.x, at.y, &seen) && seen == expected;
}

// The contrast between the colour that fills most of `area` and the pixel that stands out most
// from it: a label's ink against its background.
double InkContrast(const std::string& shot, const wxRect& area) {
    wxImage image;
    if (!guitest::LoadScreenshot(shot, &image)) return 0;
    const wxImage part = image.GetSubImage(area);
    std::map<wxUint32, int> counts;
    for (int y = 0; y < part.GetHeight(); ++y)
        for (int x = 0; x < part.GetWidth(); ++x)
            ++counts[(part.GetRed(x, y) << 16) | (part.GetGreen(x, y) << 8) | part.GetBlue(x, y)];
    if (counts.empty()) return 0;
    const wxUint32 dominant = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                  return a.second < b.second;
                              })->first;
    const wxColour background((dominant >> 16) & 0xFF, (dominant >> 8) & 0xFF, dominant & 0xFF);
    double best = 1;
    for (const auto& [rgb, n] : counts)
        best = std::max(
            best, ContrastRatio(background, wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)));
    return best;
}

// The longest vertical run of `colour` in the column `x` of `area`.
int LongestRunDown(const std::string& shot, const wxRect& area, int x, const wxColour& colour) {
    wxImage image;
    if (!guitest::LoadScreenshot(shot, &image)) return 0;
    int longest = 0, run = 0;
    for (int y = area.y; y < area.GetBottom(); ++y) {
        wxColour seen;
        run = guitest::ReadPixel(image, x, y, &seen) && seen == colour ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Shots until the look of `theme` and the window at `inside` have reached the screen.
std::string ShotShowing(ProgramRun& run, const std::string& step, const ThemeOnScreen& theme,
                        const wxPoint& inside) {
    const STRUCT_UI_STYLE_PALETTE& palette = GetUIStylePalette(theme.id);
    std::string shot;
    guitest::WaitUntil(
        [&] {
            shot = run.Shot(step + "-" + theme.name);
            return PixelIs(shot, run.OnScreen(where::kRibbonTabs).GetPosition(), palette.band) &&
                   PixelIs(shot, inside, palette.window);
        },
        guitest::kHangMs, false);
    return shot;
}

// Every theme as a new user meets it: the theme dialog, the "UI Style" menu, the About box and the
// export dialog, each on screen and kept as a screenshot; Enter presses OK; labels stay readable;
// no hover mark outlives a dialog.
TEST_F(AcceptanceTest, EveryThemeKeepsLabelsReadableAndEnterPressesOk) {
    auto run = StartRun("themes", 0);
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
    XWindowInfo dialog;
    ASSERT_TRUE(run->WaitForWindow("", &dialog)) << run->ErrorOutput();
    for (const ThemeOnScreen& theme : kThemesOnScreen) {
        guitest::FocusWindow(dialog.id);
        ASSERT_TRUE(guitest::ClickScreenPoint(dialog.rect.GetPosition() + theme.radio));
        // The dialog has a frame of its own in every look.
        const wxPoint frame = dialog.rect.GetPosition() + wxPoint(0, dialog.rect.height / 2);
        const std::string shot =
            ShotShowing(*run, "theme-dialog", theme, dialog.rect.GetPosition() + wxPoint(4, 4));
        EXPECT_TRUE(PixelIs(shot, frame, FrameColour(GetUIStylePalette(theme.id)))) << theme.name;
    }
    ASSERT_TRUE(guitest::ClickScreenPoint(dialog.rect.GetPosition() + where::kThemeOkButton));
    ASSERT_TRUE(run->WaitForWindowGone(""));

    bool exportedByKeys = false;
    for (const ThemeOnScreen& theme : kThemesOnScreen) {
        const STRUCT_UI_STYLE_PALETTE& palette = GetUIStylePalette(theme.id);
        ASSERT_TRUE(run->OpenStyleMenu()) << theme.name;
        ASSERT_TRUE(guitest::PressNamedKey(theme.menuKey));
        ASSERT_TRUE(guitest::WaitUntil([] { return !MenuOpen(); }, guitest::kHangMs, false)) << theme.name;

        // With its menu open the tab is drawn hovered; its label stays readable there.
        ASSERT_TRUE(run->OpenStyleMenu()) << theme.name;
        std::string menuShot;
        ASSERT_TRUE(guitest::WaitUntil(
            [&] {
                menuShot = run->Shot(std::string("style-menu-") + theme.name);
                return PixelIs(menuShot, run->OnScreen(where::kRibbonTabs).GetPosition(), palette.band);
            },
            guitest::kHangMs, false))
            << theme.name;
        EXPECT_GE(InkContrast(menuShot, run->OnScreen(where::kUIStyleTabInside)), 3.0) << theme.name;
        ASSERT_TRUE(guitest::PressNamedKey("Escape"));
        ASSERT_TRUE(guitest::WaitUntil([] { return !MenuOpen(); }, guitest::kHangMs, false)) << theme.name;
        const std::string unhovered = AreaPixels(run->Shot(std::string("style-chosen-") + theme.name),
                                                 run->OnScreen(where::kExportButtons));

        // Enter closes the About box; the link keeps its page to itself.
        XWindowInfo about;
        ASSERT_TRUE(run->ClickUntilWindow(run->OnScreen(wxRect(where::kAboutButton, wxSize())).GetPosition(),
                                          "About", &about))
            << theme.name;
        ShotShowing(*run, "about", theme, about.rect.GetPosition() + wxPoint(4, 4));
        guitest::FocusWindow(about.id);
        ASSERT_TRUE(guitest::PressNamedKey("Return"));
        ASSERT_TRUE(run->WaitForWindowGone("About")) << theme.name;

        if (!exportedByKeys) {
            // Enter in the export dialog starts the export; the question after it says "Message".
            exportedByKeys = true;
            ASSERT_TRUE(run->Export(false, false, home + "/keys.txt", true)) << Joined(run->Messages());
            EXPECT_EQ(run->LastBoxTitle(), "Message");
        }

        // The export dialog, left with the pointer elsewhere: the ribbon's hover mark goes with it.
        XWindowInfo exporting;
        ASSERT_TRUE(
            run->ClickUntilWindow(run->OnScreen(wxRect(where::kExportTxtButton, wxSize())).GetPosition(),
                                  "Export phone list", &exporting))
            << theme.name;
        ASSERT_TRUE(guitest::ClickScreenPoint(exporting.rect.GetPosition() + wxPoint(5, 5)));
        const std::string dialogShot =
            ShotShowing(*run, "export-dialog", theme, exporting.rect.GetPosition() + wxPoint(4, 4));
        // The empty bar's trough takes its full height, not a line in its middle (where its colour
        // differs from the dialog's).
        if (palette.field != palette.window) {
            EXPECT_GE(LongestRunDown(dialogShot, exporting.rect, exporting.rect.x + 350, palette.field), 14)
                << theme.name;
        }
        guitest::FocusWindow(exporting.id);
        ASSERT_TRUE(guitest::PressNamedKey("Escape"));
        ASSERT_TRUE(run->WaitForWindowGone("Export phone list")) << theme.name;
        EXPECT_TRUE(guitest::WaitUntil(
            [&] {
                return AreaPixels(run->Shot(std::string("export-closed-") + theme.name),
                                  run->OnScreen(where::kExportButtons)) == unhovered;
            },
            guitest::kHangMs, false))
            << theme.name << ": the export button stays hovered";
    }
    EXPECT_EQ(run->OpenedFiles(), "") << "Enter opened a page or the file";
    CloseWithExitCodeZero(*run);
}

}  // namespace
}  // namespace acceptance
