// The phone list page in-process: the real start-up, real keys and clicks, recorded message boxes.
#include <wx/aui/aui.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/AppContext.h"
#include "foundation/AppPaths.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStores.h"
#include "foundation/TextUtil.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "resources/Resources.h"
#include "search/Engines.h"
#include "search/PhoneExtractor.h"
#include "search/ProductInfo.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "tests/support/FakeEngineServer.h"
#include "tests/ui/ExportTestData.h"
#include "tests/ui/GuiHarness.h"
#include "ui/CommandIds.h"
#include "tests/support/SearchRequestCases.h"
#include "ui/DlgMailList.h"
#include "ui/DockMonitor.h"
#include "ui/GridCtrl.h"
#include "ui/MainFrame.h"
#include "ui/PageLink.h"

namespace {

using guitest::InProcessGuiTest;
using guitest::PumpEvents;
using guitest::WaitUntil;
using exporttest::Record;

// The page's own timer period. Every wait and pump below is measured in it, so the tests follow
// any change to the timer.
constexpr int kTickMs = CDlg_Mail_List::kTimerMs;
// Rows and counts follow on the page's timer. The wait is a poll: its bound leaves a loaded machine
// room for many late ticks, and a quick one returns at the first.
constexpr int kTickDeadlineMs = 20 * kTickMs;

// One grid row as its three cell texts. Ordering and equality let gtest compare whole vectors of
// rows, and std::tie keeps both on the same three fields.
struct RowText {
    std::string phone, country, url;
    bool operator<(const RowText& o) const { return std::tie(phone, country, url) < std::tie(o.phone, o.country, o.url); }
    bool operator==(const RowText& o) const = default;
};

// gtest finds this through argument-dependent lookup and prints a failing row as readable text
// instead of raw bytes.
void PrintTo(const RowText& r, std::ostream* os) {
    *os << "{" << r.phone << " | " << r.country << " | " << r.url << "}";
}


// What extraction makes of a page (the same steps a URL worker runs), de-duplicated on the number.
std::vector<STRUCT_PHONE_ADD> ExpectedRecords(std::string page, const std::string& url) {
    // The page is taken by value because ReplaceAtMarks rewrites it in place before extraction
    // reads it.
    std::vector<STRUCT_PHONE_ADD> out;
    std::set<std::string> seen;
    ReplaceAtMarks(page);
    // The second callback reports a number as already known once it is in `seen`. The third keeps
    // only the first record for each number, so the Berlin number written twice on a page yields
    // one record.
    ExtractPhoneRecords(
        page, url, [] { return true; }, [&](const std::string& phone) { return seen.count(phone) != 0; },
        [&](STRUCT_PHONE_ADD&& r) {
            // insert().second is false for a repeat, so a later record with the same number is
            // dropped and the first one's URL is kept.
            if (seen.insert(r.phone).second) out.push_back(std::move(r));
        });
    return out;
}

// Starts the real main window with the Bing and Yandex hosts pointing at the fake engine server,
// then finds the phone list page and its grid. The helpers below drive the page with real clicks
// and keys, or feed numbers straight into the worker's queue.
class PhoneListTest : public guitest::MainWindowTest {
  protected:
    // Bing and Yandex ask the fake engines; the other five have no definition and stay idle.
    std::map<std::string, std::map<std::string, std::string>> StartupSettings() override {
        // Begins from the harness defaults and overrides only the two engine hosts and the HTTP
        // section's CA file, which comes from the loopback server.
        auto settings = InProcessGuiTest::StartupSettings();
        settings[kEngineSettingsSection][kBingHostKey] = engines.Host();
        settings[kEngineSettingsSection][kYandexHostKey] = engines.Host();
        settings[kHttpSection][kCaFileKey] = testkit::LoopbackServer::CaFile();
        return settings;
    }
    void BeforeStartup() override {
        MainWindowTest::BeforeStartup();
        // The idle polls are shortened before start-up. A test's waits are then not spent in a
        // worker's idle sleep.
        g_SearchConfig.urlIdlePollMs = 20;
        g_SearchConfig.engineIdlePollMs = 20;
    }
    void SetUp() override {
        MainWindowTest::SetUp();
        // When the base start-up did not succeed, nothing below is looked up, and page and grid
        // stay null.
        if (!started) return;
        // dynamic_cast checks that the global page really is the phone list page, not just some
        // window.
        page = dynamic_cast<CDlg_Mail_List*>(g_pPhoneListPage);
        ASSERT_NE(page, nullptr);
        grid = page->Grid();
        ASSERT_NE(grid, nullptr);
        // Lets the freshly shown page handle its pending events before a test acts on it.
        PumpEvents(100);
    }

    // Replaces the keyword box's text as a user does: click, select all, type.
    void TypeKeywords(const std::string& text) {
        wxTextCtrl* box = page->KeywordEdit();
        // The box is clicked first, so the keys below reach it. Ctrl+A then Delete empties it
        // whatever it held.
        ClickWindow(box);
        PressKey('A', wxMOD_CONTROL);
        PressKey(WXK_DELETE);
        // Simulated keys arrive as events, so the test waits for the box to empty instead of
        // reading it right away.
        ASSERT_TRUE(WaitUntil([&] { return box->GetValue().empty(); }, guitest::kHangMs)) << box->GetValue();
        // Typing nothing would still be a wait for no change, so an empty text only needs the
        // clearing above.
        if (!text.empty()) TypeText(text);
        // Compared as UTF-8, which is the form the callers pass in.
        ASSERT_TRUE(WaitUntil([&] { return box->GetValue().utf8_string() == text; }, guitest::kHangMs))
            << box->GetValue();
    }

    void ClickExtractAndWaitForSearch() {
        // Waiting for the session id to change, not only for sessionRunning, tells this click's
        // session apart from one that ran earlier.
        const uint64_t before = g_SearchController.sessionId;
        ClickWindow(page->ExtractButton());
        ASSERT_TRUE(WaitUntil([&] { return g_SearchController.sessionId != before; }, guitest::kHangMs));
        // Right after the id changes, the new session must still be running; the button-state
        // checks in the callers rely on that.
        ASSERT_TRUE(g_SearchController.sessionRunning);
    }

    std::vector<RowText> GridRows() const {
        std::vector<RowText> rows;
        // Reads the table behind the grid, not the drawn cells, taking columns 0, 1 and 2 as
        // phone, country and URL.
        CPhoneGridTable* table = grid->Table();
        for (int r = 0; r < grid->GetNumberRows(); ++r)
            rows.push_back({table->GetValue(r, 0).utf8_string(), table->GetValue(r, 1).utf8_string(),
                            table->GetValue(r, 2).utf8_string()});
        return rows;
    }

    // Numbers handed over as extraction does, then one tick of the page's timer.
    void FeedAndWait(const std::vector<STRUCT_PHONE_ADD>& records, int expectedRows) {
        // Uses the same queue the URL workers fill. Rows appear only when the page's timer drains
        // it, which is why the wait is bounded by ticks.
        for (const STRUCT_PHONE_ADD& r : records) g_pDlgMailListWorker->phoneQueue.AddTail(r);
        // expectedRows is the total row count after the tick, not the number added. Feeding a
        // known number with the same total checks that nothing was added.
        ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == expectedRows; }, kTickDeadlineMs))
            << grid->GetNumberRows();
        // Lets the rest of the tick's events, such as repaints and counts, finish before the
        // caller checks them.
        PumpEvents(50);
    }

    // `count` numbers never fed before: "+49 30 100000", "+49 30 100001", ... on pages p0, p1, ...
    void FeedNumbered(int count) {
        std::vector<STRUCT_PHONE_ADD> records;
        // `numbered` carries on across calls within a test. If a first call feeds 3 numbers
        // (100000 to 100002), the next call starts at 100003, so every number is new and the row
        // total grows by exactly `count`.
        for (int i = 0; i < count; ++i, ++numbered)
            records.push_back(Record("+49 30 " + std::to_string(100000 + numbered), 0, "",
                                    "http://site.test/p" + std::to_string(numbered)));
        FeedAndWait(records, grid->GetNumberRows() + count);
    }

    void SelectRows(const std::vector<std::pair<int, int>>& ranges) {
        // Selection is rebuilt from scratch. Each pair is a top and bottom row taken across all
        // three columns and added to the selection; an empty vector leaves no rows selected.
        grid->ClearSelection();
        for (const auto& [top, bottom] : ranges) grid->SelectBlock(top, 0, bottom, 2, true);
        PumpEvents(30);
    }

    // Puts the keyboard in the grid with a click on its first row. Without a window manager the keys
    // go to the window under the pointer, which stays there.
    void FocusGrid() {
        // The country column is clicked because a click in the URL column opens that row's address
        // (see the link test below).
        ClickRect(grid->CellScreenRect(0, 1));
        PumpEvents(200);
    }

    static std::string ClipboardText() {
        std::string text;
        // Returns an empty string when the clipboard cannot be opened or holds no text.
        if (wxTheClipboard->Open()) {
            wxTextDataObject data;
            if (wxTheClipboard->GetData(data)) text = data.GetText().utf8_string();
            wxTheClipboard->Close();
        }
        return text;
    }
    static void SetClipboardText(const std::string& text) {
        if (wxTheClipboard->Open()) {
            // The clipboard takes ownership of the data object passed to SetData, so it is not
            // deleted here.
            wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
            wxTheClipboard->Close();
        }
    }

    // A fixture member, so it exists before StartupSettings asks for its host.
    testkit::FakeEngineServer engines;
    // Next offset for FeedNumbered. It starts at 0 in each test, because gtest builds a fresh
    // fixture per test.
    int numbered = 0;
    // Set in SetUp. Both stay null when start-up failed.
    CDlg_Mail_List* page = nullptr;
    CBCGPGridCtrlEmailWeb* grid = nullptr;
};

TEST_F(PhoneListTest, PageShowsItsControlsWithTheirTextsAndStartsIdle) {
    EXPECT_EQ(page->KeywordEdit()->GetValue(), "Wholesale");
    EXPECT_EQ(page->KeywordEdit()->GetId(), IDC_KEYWORDS);
    // The three buttons with their ids, labels, tooltips and enabled state at start. Only Stop
    // starts disabled, because no search is running.
    const struct {
        wxButton* button;
        int id;
        const char* label;
        const char* tooltip;
        bool enabled;
    } buttons[] = {
        {page->ExtractButton(), 1008, "Extract ", "Click here to extract from selected folder !", true},
        {page->StopButton(), 1009, "Stop ", "Click here to stop extraction !", false},
        {page->ClearButton(), 1006, "Clear ", "Click here to clear phone list !", true},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->GetId(), b.id);
        EXPECT_EQ(b.button->GetLabel(), b.label);
        EXPECT_EQ(b.button->GetToolTipText(), b.tooltip);
        // Each button carries an image as well as its text.
        EXPECT_TRUE(b.button->GetBitmap().IsOk()) << b.label;
        EXPECT_EQ(b.button->IsEnabled(), b.enabled) << b.label;
    }
    EXPECT_EQ(page->AutoScrollCheck()->GetLabel(), "Brush phone list automatically");
    EXPECT_TRUE(page->AutoScrollCheck()->GetValue());
    EXPECT_EQ(page->AutoScrollCheck()->GetId(), IDC_AUTO_SCROLL);
    EXPECT_EQ(page->LogCtrl()->GetId(), IDC_LOG);

    EXPECT_EQ(grid->GetId(), IDC_PHONE_GRID);
    ASSERT_EQ(grid->GetNumberCols(), 3);
    const std::pair<const char*, int> columns[] = {{"Phone", 200}, {"Country", 200}, {"URL", 500}};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(grid->GetColLabelValue(c), columns[c].first);
        EXPECT_EQ(grid->GetColSize(c), columns[c].second);
    }
    EXPECT_EQ(grid->GetRowLabelSize(), 50);
    EXPECT_TRUE(grid->GetDefaultCellFont().IsFixedWidth());
    // The grid is registered exactly once in the global grid list, which the close test expects to
    // be emptied.
    EXPECT_EQ(std::count(g_vecGrids.begin(), g_vecGrids.end(), grid), 1);

    // The buttons sit in one row at the right edge; the grid fills the page below them.
    const wxSize client = page->GetClientSize();
    // GetRight() is x + width - 1, so adding 1 gives the first column past a button. Here it must
    // equal the client width, so Clear touches the right edge.
    EXPECT_EQ(page->ClearButton()->GetRect().GetRight() + 1, client.x);
    // Each button's first column past its right edge is the next button's x, so the three buttons
    // abut with no gap.
    EXPECT_EQ(page->StopButton()->GetRect().GetRight() + 1, page->ClearButton()->GetPosition().x);
    EXPECT_EQ(page->ExtractButton()->GetRect().GetRight() + 1, page->StopButton()->GetPosition().x);
    const wxRect box = page->KeywordEdit()->GetRect();
    EXPECT_EQ(box.GetPosition(), wxPoint(2, 5));
    // The grid starts 9 pixels below the box's last row. For example, a box at y 5 that is 24 tall
    // ends at row 28, so the grid sits at y 38.
    EXPECT_EQ(grid->GetPosition(), wxPoint(0, box.GetBottom() + 1 + 9));
    EXPECT_EQ(grid->GetRect().GetBottom() + 1, client.y);

    // Enter and Esc in the keyword box change nothing.
    const uint64_t session = g_SearchController.sessionId;
    ClickWindow(page->KeywordEdit());
    PressKey(WXK_RETURN);
    PressKey(WXK_ESCAPE);
    PumpEvents(200);
    EXPECT_EQ(g_SearchController.sessionId, session);
    EXPECT_TRUE(page->ExtractButton()->IsEnabled());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PhoneListTest, BlankKeywordsGiveTheMessageAndStartNothing) {
    // Both the empty text and plain spaces count as blank.
    for (const std::string text : {"", "   "}) {
        TypeKeywords(text);
        const size_t before = boxes.Boxes().size();
        ClickWindow(page->ExtractButton());
        // The click's message box is recorded, not shown, so the test waits for the recorded count
        // to grow.
        ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes().size() > before; }, guitest::kHangMs))
            << "'" << text << "'";
        EXPECT_EQ(boxes.Boxes().back().text, "Please input keywords for extracting!");
        EXPECT_EQ(boxes.Boxes().back().caption, "Telvanis");
        EXPECT_FALSE(g_SearchController.sessionRunning);
        EXPECT_TRUE(page->ExtractButton()->IsEnabled());
        EXPECT_FALSE(page->StopButton()->IsEnabled());
        EXPECT_TRUE(frame->IsStartEnabled());
        // After the message, the keyboard goes back to the keyword box.
        EXPECT_EQ(wxWindow::FindFocus(), page->KeywordEdit());
    }
}

// Keyword or site mode from the typed text, the text the search gets, and what is remembered.
TEST_F(PhoneListTest, ExtractPicksTheModeTrimsAndRemembersTheKeywords) {
    // Each shared case gives the typed text, the mode (1 means site mode), and the text the search
    // should receive.
    std::vector<testkit::SearchRequestCase> cases = testkit::SearchRequestCases();
    // An extra first case: the surrounding spaces are trimmed and the mode is 0.
    cases.insert(cases.begin(), {"  dentist berlin  ", 0, "dentist berlin"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeKeywords(c.typed);
        ClickExtractAndWaitForSearch();
        EXPECT_FALSE(page->ExtractButton()->IsEnabled());
        EXPECT_TRUE(page->StopButton()->IsEnabled());
        EXPECT_FALSE(frame->IsStartEnabled());
        EXPECT_TRUE(frame->IsStopEnabled());
        {
            // keywords and country are read under the session lock, the lock that guards those
            // fields.
            std::lock_guard<std::mutex> hold(g_SearchController.sessionLock);
            EXPECT_EQ(g_SearchController.keywords, c.searched);
            EXPECT_EQ(g_SearchController.country, "");
        }
        // In site mode the trimmed text is also the crawler's start address.
        if (c.mode == 1) {
            EXPECT_EQ(g_SearchController.crawler.startUrl, c.searched);
        }
        // The box keeps what was typed; the remembered keywords are in row 1 of the per-user file.
        EXPECT_EQ(page->KeywordEdit()->GetValue().utf8_string(), c.typed);
        CStringW stored;
        CUserConfig reader;
        // Open fills `stored` with the remembered keywords from the per-user file.
        reader.Open(g_ProductInfo.userSettingsId, stored);
        EXPECT_EQ(platform::WideToUtf8(stored), c.searched);
        EXPECT_NE(reader.fileName.find("/u100.dll"), std::string::npos) << reader.fileName;

        // The session is stopped and its end awaited before the next case, because Extract stays
        // disabled while a session runs.
        ClickWindow(page->StopButton());
        ASSERT_TRUE(WaitUntil([] { return !g_SearchController.sessionRunning.load(); }, guitest::kHangMs));
        EXPECT_TRUE(page->ExtractButton()->IsEnabled());
        EXPECT_FALSE(page->StopButton()->IsEnabled());
        EXPECT_TRUE(frame->IsStartEnabled());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Writes keywords to the per-user file before the window starts, as a previous run would have left
// them.
class RememberedKeywordsTest : public PhoneListTest {
protected:
    void BeforeStartup() override {
        PhoneListTest::BeforeStartup();
        // What an earlier run left in the per-user file.
        ASSERT_TRUE(InitAppPaths(g_ProductInfo.productName).Ready());
        CStringW ignored;
        CUserConfig writer;
        // Open's output is not needed here; only SaveKeywords' write matters.
        writer.Open(g_ProductInfo.userSettingsId, ignored);
        writer.SaveKeywords("plumber hamburg", ignored);
    }
};

TEST_F(RememberedKeywordsTest, KeywordsOfTheLastSearchReappearAtStart) {
    // The remembered text is both put into the box and kept in g_ProductInfo.savedKeywords.
    EXPECT_EQ(page->KeywordEdit()->GetValue(), "plumber hamburg");
    EXPECT_EQ(platform::WideToUtf8(g_ProductInfo.savedKeywords), "plumber hamburg");
}

// Typed keywords, Extract, and the pages the search fetches: every number once, with its country,
// flag and page, one timer tick after the page was fetched.
TEST_F(PhoneListTest, KeywordSearchFillsTheGridWithEachNumberOnceWithinATick) {
    testkit::FakeSite site;
    ASSERT_TRUE(site.server.Running());
    // The Berlin number appears twice here, so extraction must give three distinct numbers.
    const std::string pageA =
        "<html><body><h1>Contact</h1><p>Berlin office: +49 30 2345 6789</p>"
        "<p>Paris: +33 1 42 68 53 00</p><p>Again Berlin: +49 30 2345 6789</p>"
        "<p>Tokyo: +81 3 3224 5000</p></body></html>";
    // Paris is on both pages, so only Rome is new, for four numbers in all.
    const std::string pageB =
        "<html><body><h1>Contact</h1><p>Paris: +33 1 42 68 53 00</p><p>Rome: +39 06 4881 0000</p></body></html>";
    site.Page("/a", pageA);
    site.Page("/b", pageB);
    const std::string urlA = site.server.Url("/a"), urlB = site.server.Url("/b");

    std::vector<STRUCT_PHONE_ADD> expected = ExpectedRecords(pageA, urlA);
    ASSERT_EQ(expected.size(), 3u) << "the page must give three numbers";
    std::set<std::string> numbersA;
    for (const auto& r : expected) numbersA.insert(r.phone);
    // Only numbers not already on page A are added, in page B's order, matching the order the rows
    // should appear in.
    for (const STRUCT_PHONE_ADD& r : ExpectedRecords(pageB, urlB))
        if (!numbersA.count(r.phone)) expected.push_back(r);
    ASSERT_EQ(expected.size(), 4u);

    // Bing's first result page leads to /a; Yandex answers only once /a is listed, and leads to /b.
    engines.Script(testkit::EngineKind::Bing, {testkit::ResultPage(testkit::EngineKind::Bing, {urlA})});
    engines.Script(testkit::EngineKind::Yandex, {testkit::ResultPage(testkit::EngineKind::Yandex, {urlB})});
    // Yandex is held, so the rows from /a can be counted alone before /b is ever fetched.
    engines.Hold(testkit::EngineKind::Yandex);

    TypeKeywords("export wholesale");
    ClickExtractAndWaitForSearch();
    ASSERT_TRUE(WaitUntil([&] { return site.Hits("/a") > 0; }, guitest::kHangMs));
    // Three rows must appear within the tick bound after /a is fetched, before Yandex is released.
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 3; }, kTickDeadlineMs)) << grid->GetNumberRows();
    engines.Release(testkit::EngineKind::Yandex);
    ASSERT_TRUE(WaitUntil([&] { return site.Hits("/b") > 0; }, guitest::kHangMs));
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 4; }, kTickDeadlineMs)) << grid->GetNumberRows();
    // At least one request to Bing carried the typed keyword.
    EXPECT_GE(engines.CountOf(testkit::EngineKind::Bing, "wholesale"), 1u);
    PumpEvents(kTickMs + 200);  // a further tick adds nothing

    std::vector<RowText> want;
    for (const auto& r : expected) want.push_back({r.phone, r.country, r.url});
    EXPECT_EQ(GridRows(), want);
    // The phone map and the session's count both equal the four distinct numbers, not the five
    // found in the page text.
    EXPECT_EQ(g_PhoneMap.Count(), 4);
    EXPECT_EQ(g_SearchController.phoneCount, 4);
    for (const auto& r : expected) {
        STRUCT_PHONE_ADD stored;
        ASSERT_TRUE(g_PhoneMap.Lookup(r.phone, &stored)) << r.phone;
        EXPECT_EQ(stored.countryNo, r.countryNo);
        EXPECT_EQ(stored.url, r.url);
        // Every expected number was given a country, so the flag check below has a real flag to
        // look for.
        EXPECT_GT(r.countryNo, 0) << r.phone;
    }

    // The flags are on screen: the strip's own pixels beside each number.
    page->Update();
    PumpEvents(100);
    wxImage shot;
    ASSERT_TRUE(guitest::LoadScreenshot(guitest::TakeScreenshot("phone_list_page"), &shot));
    wxImage strip(wxString::FromUTF8(resources::ResourcePath(resources::kFlagStrip)), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(strip.IsOk());
    // The strip is a row of 16-by-16 flags, with country n at columns n*16 to n*16+15. Country 3,
    // for example, is read from columns 48 to 63.
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        const wxRect cell = grid->CellScreenRect(row, 0);
        const int countryNo = expected[row].countryNo;
        // The flag is centred vertically. A 22-pixel-high cell puts it 3 pixels below the cell's
        // top.
        const int left = cell.x + CBCGPGridCtrlEx::kFlagLeft, top = cell.y + (cell.height - 16) / 2;
        int coloured = 0, same = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int sx = countryNo * 16 + x;
                const wxColour want(strip.GetRed(sx, y), strip.GetGreen(sx, y), strip.GetBlue(sx, y));
                // White strip pixels are skipped, because they would match a white cell background
                // even with no flag drawn.
                if (want == *wxWHITE) continue;
                ++coloured;
                wxColour got;
                ASSERT_TRUE(guitest::ReadPixel(shot, left + x, top + y, &got));
                if (got == want) ++same;
            }
        // More than 20 non-white pixels are required, so a nearly blank flag cannot pass the ratio
        // check trivially.
        ASSERT_GT(coloured, 20) << "country " << countryNo;
        // At least 90 percent of the coloured pixels must match. For example, 200 coloured pixels
        // need 180 that match.
        EXPECT_GE(same * 10, coloured * 9) << "row " << row << ": the flag of country " << countryNo << " is not shown";
    }
}

TEST_F(PhoneListTest, SiteModeFillsTheGridFromTheSite) {
    testkit::FakeSite site;
    ASSERT_TRUE(site.server.Running());
    // The home page has one number and a link to /contact; the contact page repeats that number
    // and adds a new one.
    const std::string home =
        "<html><body><h1>Welcome</h1><p>Call: +44 20 7946 0018</p><p><a href=\"/contact\">Contact</a></p></body></html>";
    const std::string contact =
        "<html><body><h1>Contact</h1><p>Sales: +61 2 9374 4000</p><p>Support: +44 20 7946 0018</p></body></html>";
    site.Page("/", home);
    site.Page("/contact", contact);
    const std::string start = site.server.Url("/");

    std::vector<STRUCT_PHONE_ADD> expected = ExpectedRecords(home, start);
    ASSERT_EQ(expected.size(), 1u);
    // The repeated number is skipped, so two rows are expected: the home number first, then the
    // contact page's new one.
    for (const STRUCT_PHONE_ADD& r : ExpectedRecords(contact, site.server.Url("/contact")))
        if (r.phone != expected[0].phone) expected.push_back(r);
    ASSERT_EQ(expected.size(), 2u);

    TypeKeywords(start);
    ClickExtractAndWaitForSearch();
    EXPECT_EQ(g_SearchController.crawler.startUrl, start);
    // The crawl starts at the typed address and finds /contact through its link.
    ASSERT_TRUE(WaitUntil([&] { return site.Hits("/") > 0; }, guitest::kHangMs));
    // At least one row (home's number) must appear before /contact is fetched. The exact count is
    // checked after the second fetch.
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() >= 1; }, kTickDeadlineMs));
    ASSERT_TRUE(WaitUntil([&] { return site.Hits("/contact") > 0; }, guitest::kHangMs));
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 2; }, kTickDeadlineMs));
    // A further tick must not add a third row.
    PumpEvents(kTickMs + 200);
    std::vector<RowText> want;
    for (const auto& r : expected) want.push_back({r.phone, r.country, r.url});
    EXPECT_EQ(GridRows(), want);
}

TEST_F(PhoneListTest, NumbersAreTrimmedLowerCasedAndListedOnce) {
    // The first two differ only in spacing and case, so they become one row with the first
    // record's URL. Tab, CR and LF around the third number are trimmed as well, leaving three
    // rows.
    FeedAndWait({Record("  +49 30 12345 EXT 7 ", 82, "Germany", "http://a.test/"),
                 Record("+49 30 12345 ext 7", 82, "Germany", "http://b.test/"),
                 Record("\t+1 555 0100\r\n", 230, "United States", ""),
                 Record("0800 999", 0, "", "javascript:alert(1)")},
                3);
    EXPECT_EQ(GridRows(), (std::vector<RowText>{{"+49 30 12345 ext 7", "Germany", "http://a.test/"},
                                                {"+1 555 0100", "United States", ""},
                                                {"0800 999", "", "javascript:alert(1)"}}));
    EXPECT_EQ(g_SearchController.phoneCount, 3);
    EXPECT_TRUE(g_PhoneMap.Contains("+49 30 12345 ext 7"));

    // A number listed before comes back from a later batch: no row, no count.
    FeedAndWait({Record("+1 555 0100 ", 230, "United States", "http://c.test/")}, 3);
    EXPECT_EQ(g_SearchController.phoneCount, 3);

    // The page address opens through the program's opener, which takes http and https only.
    std::vector<std::string> asked;
    // The program's opener is replaced, so clicks are recorded instead of opening a browser.
    platform::SetWebPageOpener([&](const std::string& url) {
        asked.push_back(url);
        return true;
    });
    auto clickLink = [&](int row) {
        const wxRect cell = grid->CellScreenRect(row, 2);
        // Clicks 8 pixels into the URL cell, vertically centred, where the address text starts.
        ClickAt(wxPoint(cell.x + 8, cell.y + cell.height / 2));
        PumpEvents(100);
    };
    clickLink(0);
    ASSERT_EQ(asked, std::vector<std::string>{"http://a.test/"});
    // The row has no address, so the click must not call the opener.
    clickLink(1);  // no address: a plain cell
    // A javascript: address is not opened, since only http and https are taken.
    clickLink(2);
    EXPECT_EQ(asked.size(), 1u) << asked.back();
}

TEST_F(PhoneListTest, LogShowsThirtyLinesATickAndEmptiesPastTwoThousand) {
    // Each line ends in CRLF, matching what the workers queue.
    auto queueLines = [](int first, int count) {
        for (int i = first; i < first + count; ++i)
            g_pDlgMailList->logQueue.AddTail({"[10:00:00] line " + std::to_string(i) + "\r\n", 0});
    };
    auto logText = [&] { return page->LogCtrl()->GetValue().utf8_string(); };
    auto has = [&](int i) { return logText().find("line " + std::to_string(i) + "\r") != std::string::npos ||
                                   logText().find("line " + std::to_string(i) + "\n") != std::string::npos; };

    page->ClearLogBox();
    queueLines(1, 100);
    page->FlushLog();
    EXPECT_TRUE(has(30));
    EXPECT_FALSE(has(31));
    EXPECT_EQ(g_pDlgMailList->logQueue.GetCount(), 0);

    page->ClearLogBox();
    // One hundred flushes of 20 lines each bring the box to exactly 2000 lines, each flush staying
    // under the 30-line limit.
    for (int first = 1; first <= 2000; first += 20) {
        queueLines(first, 20);
        page->FlushLog();
    }
    EXPECT_TRUE(has(1));
    EXPECT_TRUE(has(2000));
    queueLines(2001, 1);
    page->FlushLog();
    EXPECT_FALSE(has(1));
    EXPECT_FALSE(has(2000));
    EXPECT_TRUE(has(2001));

    // A new search starts with an empty box and its first line.
    TypeKeywords("anything");
    ClickExtractAndWaitForSearch();
    ASSERT_TRUE(WaitUntil([&] { return logText().find("begin search...") != std::string::npos; }, kTickDeadlineMs));
    EXPECT_FALSE(has(2001));
}

// Ctrl+C with the selection as the table says; the first range alone is measured.
TEST_F(PhoneListTest, CopyChecksTheSizeOfTheFirstRange) {
    // Two hundred rows, so the whole grid is over the copy limit when nothing is selected.
    FeedNumbered(200);
    FocusGrid();
    // 101 rows copy and 102 rows refuse, so the limit lies between them. Only the first range is
    // measured: 5 rows plus 180 rows copy all 185, though the second range alone would be over the
    // limit.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> ranges;
        const char* message;  // "" when the copy goes through
        int copiedRows;
    } cases[] = {
        {"no selection", {}, "Content of the grid is too large, please make selection and repeat command.", 0},
        {"101 rows", {{10, 110}}, "", 101},
        {"102 rows", {{10, 111}}, "Selection is too large, please make smaller selection and repeat command.", 0},
        {"two ranges of 80", {{0, 79}, {100, 179}}, "", 160},
        {"small first, large second", {{0, 4}, {20, 199}}, "", 185},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A known text shows whether a refused copy left the clipboard alone.
        SetClipboardText("untouched");
        SelectRows(c.ranges);
        const size_t before = boxes.Boxes().size();
        PressKey('C', wxMOD_CONTROL);
        PumpEvents(100);
        if (*c.message) {
            ASSERT_EQ(boxes.Boxes().size(), before + 1);
            EXPECT_EQ(boxes.Boxes().back().text, c.message);
            EXPECT_EQ(boxes.Boxes().back().caption, "Telvanis");
            EXPECT_EQ(boxes.Boxes().back().buttons, std::vector<std::string>{"OK"});
            EXPECT_EQ(ClipboardText(), "untouched");
            // A refused copy leaves the selection as it was, so the user can narrow it.
            EXPECT_EQ(grid->SelectedRanges(), c.ranges);  // the selection stays
        } else {
            EXPECT_EQ(boxes.Boxes().size(), before);
            const std::string text = ClipboardText();
            // One line per copied row, so counting newlines counts rows.
            EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), c.copiedRows);
            const int firstRow = c.ranges.front().first;
            // The first line is phone, tab, empty country, tab, URL. The country is empty because
            // FeedNumbered gives none.
            EXPECT_EQ(text.substr(0, text.find('\n')),
                      "+49 30 " + std::to_string(100000 + firstRow) + "\t\thttp://site.test/p" + std::to_string(firstRow));
        }
    }

    // C without Ctrl copies nothing and says nothing; Ctrl+A selects every row.
    SetClipboardText("untouched");
    SelectRows({});
    // C without Ctrl must neither copy nor show a message, so the clipboard keeps its marker.
    PressKey('C');
    PumpEvents(100);
    EXPECT_EQ(ClipboardText(), "untouched");
    PressKey('A', wxMOD_CONTROL);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return grid->SelectedRanges() == std::vector<std::pair<int, int>>{{0, 199}};
        },
        guitest::kHangMs));
}

// Delete asks first; Yes removes exactly the selected rows, from the grid and from the phone map.
TEST_F(PhoneListTest, DeleteAsksAndRemovesExactlyTheSelectedRows) {
    // Twelve numbered rows, with `all` kept as the reference for the row indexes below.
    FeedNumbered(12);
    const int countBefore = g_SearchController.phoneCount;
    FocusGrid();
    const std::vector<RowText> all = GridRows();

    // Only the last case deletes anything, so the row indexes in `all` still match the grid when
    // it runs.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> ranges;
        int answer;
        std::vector<const char*> texts;
        std::set<int> removed;  // row indexes of `all`
    } cases[] = {
        {"no selection", {}, wxID_YES, {"Please select one phone at least!"}, {}},
        {"answer No", {{2, 3}}, wxID_NO, {"Are you sure to delete selected phones?"}, {}},
        {"answer Yes, two ranges", {{2, 3}, {7, 8}}, wxID_YES, {"Are you sure to delete selected phones?"}, {2, 3, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectRows(c.ranges);
        // Sets what the recorded message box returns, as if the user had pressed that button.
        boxes.SetAnswer(c.answer);
        const size_t before = boxes.Boxes().size();
        PressKey(WXK_DELETE);
        PumpEvents(100);
        ASSERT_EQ(boxes.Boxes().size(), before + c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(boxes.Boxes()[before + i].text, c.texts[i]);
            EXPECT_EQ(boxes.Boxes()[before + i].caption, "Telvanis");
        }
        if (!c.ranges.empty()) {
            // The question offers Yes and No. The notice shown with no selection is not checked
            // for buttons.
            EXPECT_EQ(boxes.Boxes().back().buttons, (std::vector<std::string>{"Yes", "No"}));
        }
        std::vector<RowText> want;
        for (int i = 0; i < static_cast<int>(all.size()); ++i)
            if (!c.removed.count(i)) want.push_back(all[i]);
        EXPECT_EQ(GridRows(), want);
        // Deleted rows leave the phone map too, so map and grid stay the same size.
        EXPECT_EQ(g_PhoneMap.Count(), static_cast<int>(want.size()));
        for (const RowText& r : want) EXPECT_TRUE(g_PhoneMap.Contains(r.phone)) << r.phone;
    }
    // Deleting does not lower the session's count.
    EXPECT_EQ(g_SearchController.phoneCount, countBefore);

    // A deleted number found again becomes a new row.
    FeedAndWait({Record(all[2].phone, 0, "", all[2].url)}, 9);
    EXPECT_EQ(GridRows().back(), all[2]);
}

TEST_F(PhoneListTest, ClearEmptiesTheGridAndThePhoneMap) {
    FeedNumbered(25);
    const int count = g_SearchController.phoneCount;
    // A URL is queued before Clear; only the grid, the map, the count and the message boxes are
    // checked afterwards.
    g_UrlQueue.AddTail({1, "http://127.0.0.1:9/", "http://127.0.0.1:9/"});
    ClickWindow(page->ClearButton());
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 0; }, guitest::kHangMs));
    EXPECT_EQ(g_PhoneMap.Count(), 0);
    // Clear empties the map but leaves the session's count unchanged.
    EXPECT_EQ(g_SearchController.phoneCount, count);
    EXPECT_TRUE(boxes.Boxes().empty());
    // The same numbers come back as new rows.
    FeedNumbered(3);
    EXPECT_EQ(g_PhoneMap.Count(), 3);
}

TEST_F(PhoneListTest, MonitorCountsThePhoneMapWhileASearchRunsAndFreezesAfter) {
    CDlg_Monitor* monitor = g_pDockMonitor ? g_pDockMonitor->Dialog() : nullptr;
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(std::regex_match(monitor->StartTimeText().utf8_string(),
                                 std::regex(R"(\d\d-\d\d \d\d:\d\d:\d\d)")))
        << monitor->StartTimeText();
    const wxString started = monitor->StartTimeText();
    EXPECT_EQ(monitor->ElapsedText(), "00:00");
    EXPECT_EQ(monitor->PhoneCountText(), "0");
    // Numbers listed before any search are not counted until one runs.
    FeedNumbered(5);
    PumpEvents(kTickMs + 200);
    EXPECT_EQ(monitor->PhoneCountText(), "0");

    TypeKeywords("monitor test");
    ClickExtractAndWaitForSearch();
    for (int round = 0; round < 3; ++round) {
        FeedNumbered(7);
        // The monitor shows the map's size after each batch, within the tick bound.
        ASSERT_TRUE(WaitUntil([&] { return monitor->PhoneCountText() == wxString::Format("%d", g_PhoneMap.Count()); },
                              kTickDeadlineMs))
            << monitor->PhoneCountText() << " vs " << g_PhoneMap.Count();
    }
    // 5 numbers fed before the search plus 3 batches of 7 make 26.
    EXPECT_EQ(g_PhoneMap.Count(), 26);
    // The pattern only accepts an elapsed time under ten seconds.
    EXPECT_TRUE(std::regex_match(monitor->ElapsedText().utf8_string(), std::regex(R"(00:0\d)"))) << monitor->ElapsedText();
    wxImage shot;
    ASSERT_TRUE(guitest::LoadScreenshot(guitest::TakeScreenshot("monitor_pane"), &shot));
    // The pane alone, beside the whole screen.
    const wxRect paneRect = g_pDockMonitor->GetScreenRect().Intersect(wxRect(0, 0, shot.GetWidth(), shot.GetHeight()));
    EXPECT_TRUE(shot.GetSubImage(paneRect).SaveFile(wxString::FromUTF8(guitest::ArtifactDir() + "/monitor_pane_only.png"),
                                                    wxBITMAP_TYPE_PNG));

    ClickWindow(page->StopButton());
    ASSERT_TRUE(WaitUntil([] { return !g_SearchController.sessionRunning.load(); }, guitest::kHangMs));
    // One more tick after the session ends lets the monitor show its last values before they are
    // read as frozen.
    PumpEvents(kTickMs + 100);
    const wxString frozenCount = monitor->PhoneCountText(), frozenElapsed = monitor->ElapsedText();
    ClickWindow(page->ClearButton());
    FeedNumbered(2);
    PumpEvents(kTickMs + 200);
    EXPECT_EQ(g_PhoneMap.Count(), 2);
    // With no session running, the monitor keeps its last count and elapsed time even though the
    // map now holds 2.
    EXPECT_EQ(monitor->PhoneCountText(), frozenCount);
    EXPECT_EQ(monitor->ElapsedText(), frozenElapsed);
    EXPECT_EQ(monitor->StartTimeText(), started);

    // The product link opens the product's page through the program's opener.
    std::vector<std::string> asked;
    platform::SetWebPageOpener([&](const std::string& url) {
        asked.push_back(url);
        return true;
    });
    wxWindow* link = monitor->FindWindow(IDC_MONITOR_PRODUCT_LINK);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetLabel(), "Telvanis");
    ClickWindow(link);
    ASSERT_TRUE(WaitUntil([&] { return !asked.empty(); }, guitest::kHangMs));
    // The link opens the product page held at index 4 of the context's productPages.
    EXPECT_EQ(asked.front(), platform::WideToUtf8(g_AppContext.productPages[4]));
}

// The pane's own close button and the ribbon's check box stay in step.
TEST_F(PhoneListTest, MonitorPaneCloseButtonAndRibbonCheckStayInStep) {
    ASSERT_NE(g_pDockMonitor, nullptr);
    wxAuiManager* manager = wxAuiManager::GetManager(g_pDockMonitor);
    ASSERT_NE(manager, nullptr);
    wxAuiPaneInfo& pane = manager->GetPane(g_pDockMonitor);
    ASSERT_TRUE(pane.IsOk());
    EXPECT_EQ(pane.caption, "Monitor panel");
    EXPECT_TRUE(pane.IsShown());
    EXPECT_TRUE(pane.IsFloatable());
    EXPECT_TRUE(pane.HasCloseButton());
    EXPECT_EQ(pane.dock_direction, wxAUI_DOCK_RIGHT);
    // 250 pixels wide with its gripper.
    wxAuiDockArt* art = manager->GetArtProvider();
    // The pane's width plus the gripper's width is 250 pixels.
    EXPECT_EQ(pane.rect.width + art->GetMetric(wxAUI_DOCKART_GRIPPER_SIZE), 250);
    auto* check = dynamic_cast<wxCheckBox*>(frame->FindWindow(ID_MONITOR_PANEL));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->GetValue());

    // The close button sits at the right end of the caption above the pane's window.
    const int caption = art->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    const int button = art->GetMetric(wxAUI_DOCKART_PANE_BUTTON_SIZE);
    const wxRect window = g_pDockMonitor->GetScreenRect();
    // The point lies half a button from the window's right end, in the middle of the caption row
    // above the window. A 17-pixel caption, for example, puts it 9 pixels above the window's top.
    ClickAt(wxPoint(window.GetRight() - button / 2 - 1, window.y - caption / 2 - 1));
    ASSERT_TRUE(WaitUntil([&] { return !frame->IsMonitorPaneShown(); }, guitest::kHangMs));
    // Closing the pane also clears the ribbon's check box, so both are awaited.
    ASSERT_TRUE(WaitUntil([&] { return !check->GetValue(); }, guitest::kHangMs));

    // Clicking the ribbon's command brings the pane back, with the same 250-pixel width.
    ClickRect(frame->GetCommandScreenRect(ID_MONITOR_PANEL));
    ASSERT_TRUE(WaitUntil([&] { return frame->IsMonitorPaneShown(); }, guitest::kHangMs));
    EXPECT_TRUE(check->GetValue());
    PumpEvents(100);
    EXPECT_EQ(manager->GetPane(g_pDockMonitor).rect.width + art->GetMetric(wxAUI_DOCKART_GRIPPER_SIZE), 250);
}

// After the close no pointer to the page, its grid or the pane is left, and the workers' queues
// still take what a late worker hands over.
TEST_F(PhoneListTest, ClosingTheWindowLeavesNoPointerToThePageBehind) {
    // Numbers are fed first, so the page holds rows and its grid is registered when the window
    // closes.
    FeedNumbered(3);
    ASSERT_TRUE(CloseMainWindow());
    // The close must reset the page and pane globals to null and remove the grid from the global
    // list.
    EXPECT_EQ(g_pPhoneListPage, nullptr);
    EXPECT_EQ(g_pDockMonitor, nullptr);
    EXPECT_TRUE(g_vecGrids.empty());
    // A worker finishing after the close can still hand over a number and a log line without
    // reaching the destroyed page.
    g_pDlgMailListWorker->phoneQueue.AddTail(Record("+1 555 0199"));
    g_pDlgMailList->PrintLog("late line");
    PumpEvents(kTickMs + 200);
    // With no page left to drain the queue, the number is still queued a full tick later.
    EXPECT_EQ(g_pDlgMailList->phoneQueue.GetCount(), 1);
}

}  // namespace
