// The main frame in-process: the real start-up, real clicks on the ribbon, recorded message boxes.
#include <wx/app.h>
#include <wx/aui/framemanager.h>
#include <wx/aui/dockart.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <thread>

#include "foundation/AppContext.h"
#include "platform/Process.h"
#include "platform/UserNotifier.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "tests/support/ProcessLimits.h"
#include "tests/ui/GuiHarness.h"
#include "ui/CommandIds.h"
#include "ui/DlgMailList.h"
#include "ui/MainFrame.h"
#include "ui/PageLink.h"
#include "ui/TelvView.h"
#include "ui/UIStyle.h"

namespace {

using guitest::InProcessGuiTest;
using guitest::PumpEvents;
using guitest::WaitUntil;

// The exact completion text that message-box counts are matched against.
constexpr const char* kCompleted = "The web search session is completed!";

// Builds on guitest::MainWindowTest, which supplies frame, the recorded boxes and the click, type
// and close helpers used throughout.
class MainFrameTest : public guitest::MainWindowTest {
  protected:
    // Drives a real start: the keywords are typed through simulated input, Start is clicked on the
    // ribbon, and the function waits until the controller reports a running session.
    void StartSearchWithKeywords(const std::string& keywords) {
        auto* box = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("keywords", frame));
        ASSERT_NE(box, nullptr);
        box->ChangeValue("");  // the page starts with its remembered keywords
        // The click gives the box keyboard focus, so the typed characters land in it.
        ClickRect(box->GetScreenRect());
        TypeText(keywords);
        ASSERT_TRUE(WaitUntil([&] { return box->GetValue() == keywords; }, guitest::kHangMs))
            << box->GetValue();
        ClickCommand(ID_START);
        ASSERT_TRUE(WaitUntil([] { return g_SearchController.sessionRunning.load(); }, guitest::kHangMs));
    }

    // The completion notice as the watchdog sends it: from a worker thread.
    static void NoticeFromWorker(uint64_t searchId) {
        // join makes sure FinishSessionOnce has returned on the other thread before the test goes
        // on.
        std::thread([searchId] { g_SearchController.FinishSessionOnce(searchId); }).join();
    }

    // Whether the screen shows the command's icon in colour (enabled) or greyed (disabled): a
    // screenshot from outside, read at the button's own rectangle.
    bool ShowsColouredIcon(const wxImage& shot, int commandId, bool (*isColour)(const wxColour&)) {
        const wxRect rect = frame->GetCommandScreenRect(commandId);
        for (int y = rect.y; y < rect.GetBottom(); ++y)
            for (int x = rect.x; x < rect.GetRight(); ++x) {
                wxColour c;
                // ReadPixel fails for points outside the shot. One pixel of the wanted colour is
                // enough to call the icon coloured.
                if (guitest::ReadPixel(shot, x, y, &c) && isColour(c)) return true;
            }
        return false;
    }
    // A pixel counts as green when its green channel beats both others by more than 50; for
    // example (40,160,60) passes and grey (128,128,128) does not. Red needs a margin of 80.
    static bool Green(const wxColour& c) { return c.Green() > c.Red() + 50 && c.Green() > c.Blue() + 50; }
    static bool Red(const wxColour& c) { return c.Red() > c.Green() + 80 && c.Red() > c.Blue() + 80; }

    // Polls screenshots until Start and Stop look as expected; false when they never do.
    bool ScreenShowsStartStop(bool startEnabled, bool stopEnabled, const std::string& name) {
        // A new screenshot is taken on each poll, because the repaint can lag behind the frame's
        // enabled flags; polling gives up after 8000 ms.
        return WaitUntil(
            [&] {
                wxImage shot;
                if (!guitest::LoadScreenshot(guitest::TakeScreenshot(name), &shot)) return false;
                return ShowsColouredIcon(shot, ID_START, Green) == startEnabled &&
                       ShowsColouredIcon(shot, ID_STOP, Red) == stopEnabled;
            },
            8000);
    }
};

TEST_F(MainFrameTest, StartsIdleWithTheTitleAndOneTabAndSwapsStartAndStop) {
    EXPECT_EQ(frame->GetTitle(), "Telvanis 5.1.1.7");
    EXPECT_TRUE(frame->IsStartEnabled());
    EXPECT_FALSE(frame->IsStopEnabled());
    wxNotebook* tabs = frame->GetView()->GetTabWindow();
    ASSERT_EQ(tabs->GetPageCount(), 1u);
    EXPECT_EQ(tabs->GetPageText(0), "Phone list");
    EXPECT_EQ(tabs->GetPageImage(0), CTelvView::kPhoneListImage);
    EXPECT_TRUE(ScreenShowsStartStop(true, false, "start-stop-idle"));

    StartSearchWithKeywords("dentist berlin");
    EXPECT_FALSE(frame->IsStartEnabled());
    EXPECT_TRUE(frame->IsStopEnabled());
    EXPECT_TRUE(ScreenShowsStartStop(false, true, "start-stop-running"));

    // A disabled Start does nothing when clicked.
    const uint64_t running = g_SearchController.sessionId;
    ClickCommand(ID_START);
    EXPECT_EQ(g_SearchController.sessionId, running);

    auto* page = dynamic_cast<CDlg_Mail_List*>(g_pPhoneListPage);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->ExtractButton()->IsEnabled());
    EXPECT_TRUE(page->StopButton()->IsEnabled());

    // The ribbon's Stop is seen by the page's buttons too: both follow the one search state.
    ClickCommand(ID_STOP);
    ASSERT_TRUE(WaitUntil([&] { return frame->IsStartEnabled(); }, guitest::kHangMs));
    EXPECT_FALSE(frame->IsStopEnabled());
    EXPECT_FALSE(g_SearchController.sessionRunning);
    EXPECT_TRUE(page->ExtractButton()->IsEnabled());
    EXPECT_FALSE(page->StopButton()->IsEnabled());
    // Stopping by hand must raise no message box, not even the completion notice.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainFrameTest, EmptyKeywordsAreRefusedWithAMessage) {
    auto* box = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("keywords", frame));
    ASSERT_NE(box, nullptr);
    box->ChangeValue("");
    ClickCommand(ID_START);
    // The refusal message is awaited because it may arrive through the event loop after the click
    // returns.
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }, guitest::kHangMs));
    EXPECT_EQ(boxes.Boxes()[0].text, "Please input keywords for extracting!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Telvanis");
    EXPECT_TRUE(frame->IsStartEnabled());
    EXPECT_FALSE(g_SearchController.sessionRunning);
}

TEST_F(MainFrameTest, CompletedSearchShowsTheMessageExactlyOnceAndGoesIdle) {
    StartSearchWithKeywords("plumber");
    const uint64_t id = g_SearchController.sessionId;
    // The same search is reported complete twice: first through the worker's once-only finish,
    // then through a posted notice. PumpEvents gives the second notice time to arrive before the
    // count is taken.
    NoticeFromWorker(id);
    g_SearchController.PostSearchCompleted(id);  // a second notice of the same search
    ASSERT_TRUE(WaitUntil([&] { return boxes.CountWithText(kCompleted) > 0; }, guitest::kHangMs));
    PumpEvents(300);
    EXPECT_EQ(boxes.CountWithText(kCompleted), 1);
    EXPECT_EQ(boxes.Boxes().back().caption, "Telvanis");
    EXPECT_EQ(boxes.Boxes().back().buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(frame->IsStartEnabled());
    EXPECT_FALSE(frame->IsStopEnabled());
    EXPECT_FALSE(g_SearchController.sessionRunning);
}

TEST_F(MainFrameTest, NoMessageWhenStopCameFirstOrTheNoticeIsStale) {
    StartSearchWithKeywords("plumber");
    const uint64_t first = g_SearchController.sessionId;
    ClickCommand(ID_STOP);
    ASSERT_TRUE(WaitUntil([&] { return frame->IsStartEnabled(); }, guitest::kHangMs));
    // This notice is for a search that Stop has already ended, so it must raise no message.
    g_SearchController.PostSearchCompleted(first);
    PumpEvents(300);
    EXPECT_EQ(boxes.CountWithText(kCompleted), 0);

    // A late notice of the first search must not end the second one.
    auto* box = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("keywords", frame));
    ASSERT_NE(box, nullptr);
    // StartSearchWithKeywords empties the box again itself; clearing here only leaves no stale
    // text in between.
    box->Clear();
    StartSearchWithKeywords("roofer");
    g_SearchController.PostSearchCompleted(first);
    PumpEvents(300);
    EXPECT_EQ(boxes.CountWithText(kCompleted), 0);
    EXPECT_TRUE(g_SearchController.sessionRunning);
    EXPECT_TRUE(frame->IsStopEnabled());
}

TEST_F(MainFrameTest, HomeOpensTheProductPageAndTheMonitorCheckFollowsThePane) {
    std::vector<std::string> opened;
    // The opener is replaced so that Home records the address instead of opening a browser;
    // returning true reports success to the caller.
    platform::SetWebPageOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ClickCommand(ID_HOME);
    ASSERT_TRUE(WaitUntil([&] { return !opened.empty(); }, guitest::kHangMs));
    EXPECT_EQ(opened, std::vector<std::string>{platform::WideToUtf8(g_AppContext.productPages[4])});

    auto* check = dynamic_cast<wxCheckBox*>(frame->FindWindow(ID_MONITOR_PANEL));
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(frame->IsMonitorPaneShown());
    EXPECT_TRUE(check->GetValue());
    ClickCommand(ID_MONITOR_PANEL);
    ASSERT_TRUE(WaitUntil([&] { return !frame->IsMonitorPaneShown(); }, guitest::kHangMs));
    EXPECT_FALSE(check->GetValue());
    ClickCommand(ID_MONITOR_PANEL);
    ASSERT_TRUE(WaitUntil([&] { return frame->IsMonitorPaneShown(); }, guitest::kHangMs));
    EXPECT_TRUE(check->GetValue());

    // The pane's own close button: the check box follows.
    wxAuiDockArt* art = frame->GetDockManager().GetArtProvider();
    // The pane's close button sits in the caption bar above the pane's client rectangle, at its
    // right end. Clicking half a button left of the right edge and half a caption above the top
    // hits it. For example, with a caption of 20 and a button of 14, the click lands at right - 9,
    // top - 11.
    const int caption = art->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    const int button = art->GetMetric(wxAUI_DOCKART_PANE_BUTTON_SIZE);
    const wxRect pane = frame->GetMonitorPane()->GetScreenRect();
    ClickAt(wxPoint(pane.GetRight() - button / 2 - 2, pane.y - caption / 2 - 1));
    ASSERT_TRUE(WaitUntil([&] { return !frame->IsMonitorPaneShown(); }, guitest::kHangMs));
    // The check box is awaited on its own, since it can update after the pane has already hidden.
    ASSERT_TRUE(WaitUntil([&] { return !check->GetValue(); }, guitest::kHangMs));
}

TEST_F(MainFrameTest, UIStyleMenuOffersTheFourThemesAndSwitchesTheTheme) {
    wxMenu* menu = frame->GetUIStyleMenu();
    ASSERT_NE(menu, nullptr);
    const std::vector<std::pair<int, std::string>> expected = {
        {ID_UI_STYLE_BLUE, "&Blue"}, {ID_UI_STYLE_BLACK, "Blac&k"}, {ID_UI_STYLE_GRAY, "&Gray"},
        {ID_UI_STYLE_WHITE, "&White"}};
    ASSERT_EQ(menu->GetMenuItemCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const wxMenuItem* item = menu->FindItemByPosition(i);
        EXPECT_EQ(item->GetId(), expected[i].first);
        EXPECT_EQ(item->GetItemLabel(), expected[i].second);
    }

    // The menu opens under the "UI Style" tab; the keyboard picks "Blac&k" while it is open.
    bool opened = false;
    // When the menu opens, a 'k' keypress is queued with CallAfter so that it arrives while the
    // menu is open. Skip lets the frame's own menu-open handling still run.
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
        opened = true;
        e.Skip();
        wxTheApp->CallAfter([] {
            wxUIActionSimulator sim;
            sim.Char('k');
        });
    });
    ClickCommand(ID_UI_STYLE_BLUE);
    // Black is reached only if the menu opened and took the keypress; opened is printed on failure
    // to tell which step failed.
    ASSERT_TRUE(WaitUntil([&] { return g_AppContext.uiStyle == kUIStyleBlack; }, guitest::kHangMs))
        << "menu opened: " << opened;
    EXPECT_EQ(g_AppContext.uiStyleName, "Black");
    // The OS text shown by the application carries the style name in parentheses.
    EXPECT_NE(g_AppContext.GetOsText().find("(Black)"), std::string::npos);
}

// How long the close takes is measured in bench/close_time; here, that it ends every worker.
TEST_F(MainFrameTest, ClosingDuringARunningSearchShutsEveryWorkerDown) {
    StartSearchWithKeywords("electrician");
    ASSERT_GT(platform::RunningThreadCount(), 0);
    // Closes the frame the way the user would and allows up to 30 seconds; every worker thread
    // must have ended by the time the close finishes.
    ASSERT_TRUE(CloseMainWindow(30000));
    EXPECT_EQ(platform::RunningThreadCount(), 0);
    EXPECT_FALSE(g_AppAlive);
    EXPECT_FALSE(g_SearchController.sessionRunning);
    EXPECT_EQ(g_pMainFrame, nullptr);
    EXPECT_EQ(boxes.CountWithText(kCompleted), 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A system with no room for the search threads: Start says so and the window stays stopped, with
// nothing waiting for a thread that never started; once there is room, Start starts them and the
// search.
TEST_F(MainFrameTest, ASearchWhoseThreadsTheSystemRefusesSaysSoAndStaysStopped) {
    // The first tick's threads are ended, as if the system had refused them then.
    g_SearchController.ShutdownSearch();
    // After joining, the flags are set back so that the application looks alive and running, but
    // with threadsStarted false; the next Start therefore has to create the threads itself.
    ASSERT_TRUE(platform::JoinAllThreads(20000));
    g_SearchController.running = true;
    g_AppAlive = true;
    g_SearchController.threadsStarted = false;

    auto* box = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("keywords", frame));
    ASSERT_NE(box, nullptr);
    box->ChangeValue("");
    ClickRect(box->GetScreenRect());
    TypeText("plumber");
    ASSERT_TRUE(WaitUntil([&] { return box->GetValue() == "plumber"; }, guitest::kHangMs)) << box->GetValue();
    {
        // Thread creation is refused only while noRoom is in scope; the second Start below runs
        // after the refusal is lifted.
        testkit::ThreadRefusal noRoom;
        ASSERT_TRUE(noRoom.Active());
        ClickCommand(ID_START);
        ASSERT_TRUE(
            WaitUntil([&] { return boxes.CountWithText(kSearchThreadsRefusedText) == 1; }, guitest::kHangMs));
    }
    EXPECT_EQ(boxes.Boxes().back().caption, "Telvanis");
    EXPECT_FALSE(g_SearchController.sessionRunning);
    // Pending events are handled before the buttons are read, so Start and Stop reflect the
    // refused start.
    PumpEvents(50);
    EXPECT_TRUE(frame->IsStartEnabled());
    EXPECT_FALSE(frame->IsStopEnabled());

    ClickCommand(ID_START);
    ASSERT_TRUE(WaitUntil([] { return g_SearchController.sessionRunning.load(); }, guitest::kHangMs));
    EXPECT_EQ(boxes.CountWithText(kSearchThreadsRefusedText), 1);
    // 7 engines, 15 URL workers and the watchdog at least; the updaters come and go.
    EXPECT_GE(platform::RunningThreadCount(), 7 + 15 + 1);
}
#endif

TEST_F(MainFrameTest, LowerLayerMessagesComeUpOnTheMainThreadAndAQuitRequestClosesTheProgram) {
    // Both messages are raised on a worker thread; the boxes are recorded in the order they were
    // sent, the plain one with its own caption and the styled one under "Telvanis".
    std::thread([] {
        auto notifier = platform::GetUserNotifier();
        notifier->ShowPlainMessage("db error: [x][y]", "Error");
        notifier->ShowStyledMessage("Failed to create the selected file!");
    }).join();
    ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes().size() == 2; }, guitest::kHangMs));
    EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
    EXPECT_EQ(boxes.Boxes()[0].text, "db error: [x][y]");
    EXPECT_EQ(boxes.Boxes()[1].caption, "Telvanis");
    EXPECT_EQ(boxes.Boxes()[1].text, "Failed to create the selected file!");

    // A quit request from a worker thread must close the top window and leave no thread running.
    std::thread([] { platform::GetUserNotifier()->RequestQuit(); }).join();
    ASSERT_TRUE(WaitUntil([] { return wxTheApp->GetTopWindow() == nullptr; }, guitest::kHangMs));
    EXPECT_EQ(platform::RunningThreadCount(), 0);
}

}  // namespace
