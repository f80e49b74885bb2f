// The main window in daily use: Tab walks the page's controls and comes back; the ribbon is reached,
// walked and used from the keyboard; the focus is never left on nothing, after a button disables
// itself or a box closes; a grid that loses the focus keeps its selection readable; the window keeps
// every page control in sight at its smallest size; the monitor pane floats at its docked size with
// a caption in the style's colours.
#include <wx/aui/aui.h>
#include <wx/aui/floatpane.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/ribbon/page.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/AppContext.h"
#include "search/PageQueues.h"
#include "search/SearchController.h"
#include "tests/ui/GuiHarness.h"
#include "ui/CommandIds.h"
#include "ui/DlgMailList.h"
#include "ui/DockManager.h"
#include "ui/DockMonitor.h"
#include "ui/FocusCycle.h"
#include "ui/GridCtrl.h"
#include "ui/MainFrame.h"
#include "ui/RibbonBarEx.h"
#include "ui/Themes.h"
#include "ui/UIStyle.h"

namespace {

using guitest::PumpEvents;
using guitest::WaitUntil;

constexpr const char* kMainTitle = "Telvanis 5.1.1.7";

// Counts the key releases the program has seen: a key has been dealt with once its release came.
class KeyReleases : public wxEventFilter {
  public:
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_KEY_UP) ++count;
        return Event_Skip;
    }
    int count = 0;
};

class DailyUseTest : public guitest::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (!started || HasFatalFailure()) return;
        page = dynamic_cast<CDlg_Mail_List*>(g_pPhoneListPage);
        ASSERT_NE(page, nullptr);
        grid = page->Grid();
        ASSERT_NE(grid, nullptr);
        ribbon = g_pMainFrame->GetRibbon();
        guitest::XWindowInfo main;
        ASSERT_TRUE(guitest::FindWindowByTitle(kMainTitle, &main));
        guitest::FocusWindow(main.id);
        wxEvtHandler::AddFilter(&releases);
        PumpEvents(100);
    }
    void TearDown() override {
        if (started) wxEvtHandler::RemoveFilter(&releases);
        MainWindowTest::TearDown();
    }

    // The control that holds the keyboard focus: the page's by name, the ribbon's stop by its text
    // while the keyboard is in the ribbon, else "ribbon" or "elsewhere".
    std::string Focused() const {
        const std::map<wxWindow*, std::string> names = {{page->KeywordEdit(), "keywords"},
                                                        {page->ExtractButton(), "Extract"},
                                                        {page->StopButton(), "Stop"},
                                                        {page->ClearButton(), "Clear"},
                                                        {grid, "grid"}};
        wxWindow* focus = wxWindow::FindFocus();
        for (const auto& [window, name] : names)
            if (focus && (focus == window || window->IsDescendant(focus))) return name;
        if (ribbon->IsKeyboardInside()) return StopName(ribbon->CurrentStop());
        if (focus && ribbon->IsDescendant(focus)) return "ribbon";
        return "elsewhere";
    }

    static std::string StopName(const CRibbonBarEx::KeyStop& stop) {
        const std::map<int, std::string> buttons = {{ID_START, "Start"},    {ID_STOP, "Stop"},
                                                    {ID_EXPORT_TXT, "txt"}, {ID_EXPORT_CSV, "csv"},
                                                    {ID_HOME, "Home"},      {ID_ABOUT, "About"}};
        if (stop.tab) return wxString(stop.tab->GetLabel()).Trim(false).utf8_string();
        if (stop.bar) return "ribbon " + buttons.at(stop.buttonId);
        return stop.control ? stop.control->GetLabel().utf8_string() : "none";
    }

    // Where the stop the keyboard is on lies on the screen.
    wxRect StopOnScreen() const {
        const CRibbonBarEx::KeyStop& stop = ribbon->CurrentStop();
        if (stop.tab) {
            wxRect tab = ribbon->GetTabRect(stop.tab);
            tab.SetPosition(ribbon->ClientToScreen(tab.GetPosition()));
            return tab;
        }
        if (stop.bar) return g_pMainFrame->GetCommandScreenRect(stop.buttonId);
        return stop.control ? stop.control->GetScreenRect().Inflate(3) : wxRect();
    }

    // A real key press (XTest), returned from once the program has seen its release and done what
    // the key queued.
    void Key(const std::string& key) {
        const int before = releases.count;
        ASSERT_TRUE(guitest::PressNamedKey(key));
        ASSERT_TRUE(WaitUntil([&] { return releases.count > before; }, 10000)) << key;
        PumpEvents(30);
    }

    // Presses `key` until the focus is on `name`, at most ten times.
    void KeyUntil(const std::string& key, const std::string& name) {
        for (int i = 0; i < 10 && Focused() != name; ++i) Key(key);
        ASSERT_EQ(Focused(), name);
    }

    // Real key presses (XTest), each followed by the control the focus went to.
    std::vector<std::string> Press(const std::string& key, int times) {
        std::vector<std::string> seen;
        for (int i = 0; i < times; ++i) {
            const std::string before = Focused();
            guitest::PressNamedKey(key);
            // A press that moves nothing would leave the same name; the deadline ends the wait.
            WaitUntil([&] { return Focused() != before; }, guitest::kHangMs);
            seen.push_back(Focused());
        }
        return seen;
    }

    void AddRows(int count) {
        for (int i = 0; i < count; ++i) {
            STRUCT_PHONE_ADD record;
            record.phone = "+49 30 12345" + std::to_string(10 + i);
            record.countryNo = 80;
            record.country = "Germany(Deutschland)";
            record.url = "http://example.com/c" + std::to_string(i) + ".html";
            g_pDlgMailListWorker->phoneQueue.AddTail(record);
        }
        ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == count; }, guitest::kHangMs));
    }

    CDlg_Mail_List* page = nullptr;
    CBCGPGridCtrlEx* grid = nullptr;
    CRibbonBarEx* ribbon = nullptr;
    KeyReleases releases;
};

TEST_F(DailyUseTest, TabAndShiftTabCycleThroughThePageControlsAndNeverLeaveThemForHiddenOnes) {
    page->KeywordEdit()->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return Focused() == "keywords"; }, guitest::kHangMs));
    // Stop is disabled between searches; the check box and log box below the grid are out of sight.
    const std::vector<std::string> forward = {"Extract", "Clear", "grid", "keywords",
                                              "Extract", "Clear", "grid", "keywords"};
    EXPECT_EQ(Press("Tab", 8), forward);
    const std::vector<std::string> backward = {"grid", "Clear", "Extract", "keywords"};
    EXPECT_EQ(Press("shift+Tab", 4), backward);
    // From the grid with rows in it, Tab leaves the grid rather than walking its cells.
    AddRows(3);
    grid->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return Focused() == "grid"; }, guitest::kHangMs));
    EXPECT_EQ(Press("Tab", 1), std::vector<std::string>{"keywords"});
}

// A window that lies wholly outside its parent's visible area, a hidden one and a disabled one are
// passed over, both ways round; a cycle with nothing to reach leads nowhere.
TEST_F(DailyUseTest, TheFocusCycleSkipsWhatAUserCannotReach) {
    auto* scratch = new wxFrame(g_pMainFrame, wxID_ANY, "cycle", wxDefaultPosition, wxSize(300, 200));
    auto* panel = new wxPanel(scratch);
    auto make = [&](const char* name, int x) {
        auto* button = new wxButton(panel, wxID_ANY, name, wxPoint(x, 10), wxSize(50, 30));
        button->SetName(name);
        return button;
    };
    wxButton* a = make("a", 10);
    wxButton* disabled = make("disabled", 70);
    wxButton* hidden = make("hidden", 130);
    wxButton* outside = make("outside", 190);
    wxButton* e = make("e", 240);
    disabled->Disable();
    hidden->Hide();
    scratch->Show();
    scratch->SetClientSize(300, 200);
    outside->Move(0, 1000);  // below the panel's visible area
    ASSERT_TRUE(
        WaitUntil([&] { return e->IsShownOnScreen() && panel->GetClientSize().y > 100; }, guitest::kHangMs));

    const std::vector<wxWindow*> order = {a, disabled, hidden, outside, e};
    for (wxButton* b : {disabled, hidden, outside}) EXPECT_FALSE(IsReachableByKeyboard(b)) << b->GetName();
    const struct {
        wxWindow* from;
        bool forward;
        wxWindow* expected;
    } cases[] = {{a, true, e},       {e, true, a},      {a, false, e},      {e, false, a},
                 {nullptr, true, a}, {panel, false, e}, {disabled, true, e}};
    for (const auto& c : cases)
        EXPECT_EQ(NextInFocusCycle(order, c.from, c.forward), c.expected)
            << (c.from ? c.from->GetName() : "none") << (c.forward ? " forward" : " backward");
    EXPECT_EQ(NextInFocusCycle({disabled, hidden, outside}, a, true), nullptr);
    scratch->Destroy();
}

// Pixels of exactly `colour` in `area` of a screenshot taken now: the keyboard's mark there.
int PixelsOf(const std::string& shotName, const wxRect& area, const wxColour& colour) {
    wxImage image;
    if (!guitest::LoadScreenshot(guitest::TakeScreenshot(shotName), &image)) return 0;
    const wxRect inside = area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    int count = 0;
    for (int y = inside.y; y <= inside.GetBottom(); ++y)
        for (int x = inside.x; x <= inside.GetRight(); ++x)
            count += wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) == colour;
    return count;
}

// F10 and Alt alone bring the keyboard to the ribbon's current page; Left/Right and Tab/Shift+Tab
// walk its tabs and enabled commands round and round, each carrying the focus colour's mark on
// screen; Up and Down move it within a column of small buttons and keep it where it is elsewhere; Esc,
// F10 or Alt again give the focus back where it was.
// The keyword box, left with its text selected, shows the selection in the quieter colours.
TEST_F(DailyUseTest, TheRibbonIsReachedWalkedAndLeftByKeysWithTheMarkOnEachStop) {
    const STRUCT_UI_STYLE_PALETTE& p = GetUIStylePalette(g_AppContext.uiStyle);
    const wxColour mark = p.focus;
    page->KeywordEdit()->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return Focused() == "keywords"; }, 10000));
    page->KeywordEdit()->SelectAll();
    const wxRect keywords = page->KeywordEdit()->GetScreenRect();
    EXPECT_TRUE(
        WaitUntil([&] { return PixelsOf("daily_keywords_selected", keywords, p.accent) >= 20; }, 10000));
    const std::pair<const char*, const char*> walk[] = {
        {"F10", "File"},
        {"Right", "UI Style"},
        {"Right", "ribbon Start"},
        {"Tab", "ribbon txt"},
        {"Tab", "ribbon csv"},
        {"Up", "ribbon txt"},
        {"Up", "ribbon txt"},
        {"Down", "ribbon csv"},
        {"Down", "ribbon csv"},
        {"Right", "ribbon Home"},
        {"Right", "ribbon About"},
        {"Right", "Monitor panel"},
        {"Right", "File"},
        {"Left", "Monitor panel"},
        {"shift+Tab", "ribbon About"},
        {"Up", "ribbon About"},
        {"Down", "ribbon About"},
        {"Escape", "keywords"},
        {"alt", "File"},
        {"Left", "Monitor panel"},
        {"alt", "keywords"},
        {"Tab", "Extract"},
        {"F10", "File"},
        {"F10", "Extract"},
    };
    int step = 0;
    for (const auto& [key, expected] : walk) {
        Key(key);
        const std::string where = std::string(key) + " (step " + std::to_string(++step) + ")";
        ASSERT_EQ(Focused(), expected) << where;
        if (step == 1) {
            EXPECT_TRUE(WaitUntil(
                [&] { return PixelsOf("daily_keywords_left", keywords, p.inactiveSelection) >= 20; }, 10000));
        }
        if (!ribbon->IsKeyboardInside()) continue;
        // The stop shows the mark: the toolkit's ring round the check box, the ribbon's own elsewhere.
        const wxRect at = StopOnScreen();
        EXPECT_TRUE(WaitUntil(
            [&] { return PixelsOf("daily_ribbon_key_" + std::to_string(step), at, mark) >= 20; }, 10000))
            << where;
    }
}

// Enter or Space on a stop does what a click there does: the export and About dialogs open, Start
// and Stop run and end a search with the mark going over to the button that is usable then, the
// monitor pane's box hides and shows the pane, and the current page's tab stays as it is.
TEST_F(DailyUseTest, EnterOrSpaceOnARibbonStopDoesWhatAClickThereDoes) {
    page->KeywordEdit()->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return Focused() == "keywords"; }, 10000));
    Key("F10");
    Key("Return");
    EXPECT_EQ(Focused(), "File");
    KeyUntil("Right", "ribbon csv");
    Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }, 10000));
    EXPECT_EQ(boxes.Boxes().back().caption, "Export phone list");
    KeyUntil("Right", "ribbon About");
    Key("space");
    ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes().size() == 2; }, 10000));
    EXPECT_EQ(boxes.Boxes().back().caption, "About");

    KeyUntil("Left", "ribbon Start");
    Key("Return");
    ASSERT_TRUE(WaitUntil([] { return g_SearchController.sessionRunning.load(); }, 10000));
    EXPECT_EQ(Focused(), "ribbon Stop") << "Start disabled itself";
    Key("Return");
    ASSERT_TRUE(WaitUntil([] { return !g_SearchController.sessionRunning.load(); }, 10000));
    EXPECT_EQ(Focused(), "ribbon Start") << "Stop disabled itself";

    KeyUntil("Left", "Monitor panel");
    Key("space");
    ASSERT_TRUE(WaitUntil([] { return !g_pMainFrame->IsMonitorPaneShown(); }, 10000));
    auto* tick = dynamic_cast<wxCheckBox*>(g_pMainFrame->FindWindow(ID_MONITOR_PANEL));
    ASSERT_NE(tick, nullptr);
    EXPECT_FALSE(tick->GetValue());
    EXPECT_EQ(Focused(), "Monitor panel");
    Key("Return");
    ASSERT_TRUE(WaitUntil([] { return g_pMainFrame->IsMonitorPaneShown(); }, 10000));
    EXPECT_TRUE(tick->GetValue());
}

// Forty presses of Tab, Shift+Tab, the ribbon's keys, arrows, and Space on Extract and Stop, which
// disable themselves: after each the focus is on a control that is on screen and enabled, the one
// the user needs next.
TEST_F(DailyUseTest, FortyPressesOfTheKeyboardsKeysNeverLeaveTheFocusOnNothing) {
    page->KeywordEdit()->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return Focused() == "keywords"; }, 10000));
    const std::pair<const char*, const char*> presses[] = {
        {"Tab", "Extract"},
        {"Tab", "Clear"},
        {"Tab", "grid"},
        {"shift+Tab", "Clear"},
        {"shift+Tab", "Extract"},
        {"space", "Stop"},  // a search starts
        {"Tab", "Clear"},
        {"shift+Tab", "Stop"},
        {"Up", "Stop"},
        {"space", "Extract"},  // and stops
        {"F10", "File"},
        {"Right", "UI Style"},
        {"Right", "ribbon Start"},
        {"Return", "ribbon Stop"},
        {"Right", "ribbon txt"},
        {"Left", "ribbon Stop"},
        {"Return", "ribbon Start"},
        {"Tab", "ribbon txt"},
        {"shift+Tab", "ribbon Start"},
        {"shift+Tab", "UI Style"},
        {"Down", "UI Style"},
        {"Escape", "Extract"},
        {"alt", "File"},
        {"Left", "Monitor panel"},
        {"Left", "ribbon About"},
        {"alt", "Extract"},
        {"shift+Tab", "keywords"},
        {"shift+Tab", "grid"},
        {"F10", "File"},
        {"Tab", "UI Style"},
        {"Tab", "ribbon Start"},
        {"F10", "grid"},
        {"Tab", "keywords"},
        {"Left", "keywords"},
        {"Down", "keywords"},
        {"Tab", "Extract"},
        {"Right", "Extract"},
        {"Tab", "Clear"},
        {"Tab", "grid"},
        {"Tab", "keywords"},
    };
    ASSERT_EQ(std::size(presses), 40u);
    int step = 0;
    for (const auto& [key, expected] : presses) {
        Key(key);
        const std::string where = std::string(key) + " (press " + std::to_string(++step) + ")";
        wxWindow* focus = wxWindow::FindFocus();
        ASSERT_NE(focus, nullptr) << where;
        EXPECT_TRUE(focus->IsShownOnScreen()) << where;
        EXPECT_TRUE(focus->IsEnabled()) << where;
        EXPECT_EQ(Focused(), expected) << where;
    }
}

// A box or dialog gives the focus back to the control that had it when it opened; when that control
// was disabled meanwhile, to the one that stands in for it.
TEST_F(DailyUseTest, ADialogGivesTheFocusBackToTheControlThatHadIt) {
    std::function<void()> whileOpen;
    boxes.ShowOtherDialogs([&](wxDialog* dialog) {
        dialog->CallAfter([dialog, &whileOpen] {
            if (whileOpen) whileOpen();
            dialog->EndModal(wxID_CANCEL);
        });
    });
    auto openAbout = [] {
        wxCommandEvent about(wxEVT_MENU, ID_ABOUT);
        g_pMainFrame->ProcessWindowEvent(about);
    };
    page->ClearButton()->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return Focused() == "Clear"; }, 10000));
    openAbout();
    EXPECT_EQ(Focused(), "Clear");

    // Extract had it; a search started while the box was open.
    page->ExtractButton()->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return Focused() == "Extract"; }, 10000));
    whileOpen = [this] { page->OnExtract(); };
    openAbout();
    ASSERT_TRUE(g_SearchController.sessionRunning.load());
    EXPECT_EQ(Focused(), "Stop");
    whileOpen = nullptr;

    // From the ribbon: back on the stop the keyboard was on, with the mark.
    page->OnStop();
    Key("F10");
    KeyUntil("Right", "ribbon About");
    Key("Return");
    ASSERT_TRUE(WaitUntil([] { return wxWindow::FindWindowByName("aboutDialog") == nullptr; }, 10000));
    PumpEvents(30);
    EXPECT_EQ(Focused(), "ribbon About");
}

// The colour of one screen pixel, once the screen shows `expected` there (it is redrawn after a
// change); the last colour seen otherwise.
wxColour PixelOnceShowing(const wxPoint& at, const wxColour& expected, const std::string& shotName) {
    wxColour seen;
    WaitUntil(
        [&] {
            const std::string shot = guitest::TakeScreenshot(shotName);
            return guitest::ReadPixel(shot, at.x, at.y, &seen) && seen == expected;
        },
        guitest::kHangMs);
    return seen;
}

// The strongest contrast between the colour that fills most of `area` and any of its pixels.
double InkContrast(const std::string& shot, const wxRect& area, wxColour* dominant) {
    wxImage image;
    if (!guitest::LoadScreenshot(shot, &image)) return 0;
    std::map<unsigned long, int> counts;
    for (int y = area.y; y < area.GetBottom(); ++y)
        for (int x = area.x; x < area.GetRight(); ++x)
            ++counts[wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)).GetRGB()];
    if (counts.empty()) return 0;
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& l, const auto& r) { return l.second < r.second; });
    dominant->SetRGB(static_cast<wxUint32>(most->first));
    double best = 1;
    for (const auto& [rgb, n] : counts) {
        wxColour c;
        c.SetRGB(static_cast<wxUint32>(rgb));
        best = std::max(best, ContrastRatio(*dominant, c));
    }
    return best;
}

// In every style: with the focus the grid shows its selection as before and its edge in the focus
// colour; without it, the selection in the style's quieter colours with readable text, and the edge
// in the border colour. The header's lines are the style's, not white.
TEST_F(DailyUseTest, TheGridShowsItsSelectionAndFocusInTheStylesColoursWithAndWithoutTheFocus) {
    AddRows(4);
    for (int style : {kUIStyleBlue, kUIStyleGray, kUIStyleWhite, kUIStyleBlack}) {
        SwitchUIStyle(style);
        const STRUCT_UI_STYLE_PALETTE& p = GetUIStylePalette(style);
        const std::string name = UIStyleName(style);
        grid->SetFocus();
        grid->SelectRow(1);
        const wxRect country = grid->CellScreenRect(1, CPhoneGridTable::kCountry);
        const wxPoint selected(country.GetRight() - 4, country.y + country.height / 2);
        const wxPoint edge = grid->ClientToScreen(wxPoint(-1, grid->GetClientSize().y / 2));
        const wxRect labels = grid->GetGridColLabelWindow()->GetScreenRect();
        const wxPoint headerLine(labels.x + 100, labels.GetBottom());

        EXPECT_EQ(PixelOnceShowing(selected, p.selection, "daily_grid_focused_" + name), p.selection) << name;
        EXPECT_EQ(PixelOnceShowing(edge, p.focus, "daily_grid_focused_" + name), p.focus) << name;
        EXPECT_EQ(PixelOnceShowing(headerLine, p.labelLine, "daily_grid_focused_" + name), p.labelLine)
            << name;

        page->KeywordEdit()->SetFocus();
        EXPECT_EQ(PixelOnceShowing(selected, p.inactiveSelection, "daily_grid_unfocused_" + name),
                  p.inactiveSelection)
            << name;
        EXPECT_EQ(PixelOnceShowing(edge, p.border, "daily_grid_unfocused_" + name), p.border) << name;
        wxColour background;
        const double contrast =
            InkContrast(guitest::TakeScreenshot("daily_grid_unfocused_" + name),
                        grid->CellScreenRect(1, CPhoneGridTable::kUrl).Deflate(1), &background);
        EXPECT_EQ(background, p.inactiveSelection) << name;
        EXPECT_GE(contrast, kReadableContrast) << name;
    }
}

// Asked for 320 x 240 the window stays at its smallest size, where the keyword box, the buttons and
// the grid are wholly inside the page and the monitor pane shows all of its content.
TEST_F(DailyUseTest, TheWindowRefusesASizeAtWhichAPageControlWouldBeLostFromSight) {
    ASSERT_TRUE(WaitUntil([] { return g_pMainFrame->GetMinSize().IsFullySpecified(); }, guitest::kHangMs));
    const wxSize minimum = g_pMainFrame->GetMinSize();
    EXPECT_GT(minimum.x, 320);
    EXPECT_GT(minimum.y, 240);
    for (const wxSize& asked : {wxSize(900, 700), wxSize(700, 500), wxSize(320, 240)}) {
        g_pMainFrame->SetSize(asked);
        wxSize expected = asked;
        expected.IncTo(minimum);
        ASSERT_TRUE(WaitUntil([&] { return g_pMainFrame->GetSize() == expected; }, guitest::kHangMs))
            << asked.x << "x" << asked.y << " gave " << g_pMainFrame->GetSize().x << "x"
            << g_pMainFrame->GetSize().y;
        PumpEvents(200);
        // In the page's client coordinates, edges included.
        const wxRect pageArea(page->GetClientSize());
        for (wxWindow* control : page->KeyboardOrder()) {
            const wxRect rect = control->GetRect();
            EXPECT_TRUE(pageArea.Contains(rect))
                << control->GetName() << " at " << asked.x << "x" << asked.y << ": " << rect.x << ","
                << rect.y << " " << rect.width << "x" << rect.height;
        }
        EXPECT_GE(page->KeywordEdit()->GetSize().x, CDlg_Mail_List::kMinKeywordWidth);
        EXPECT_GE(grid->GetGridWindow()->GetClientSize().y,
                  CDlg_Mail_List::kMinGridRows * grid->GetDefaultRowSize());
        EXPECT_GE(g_pDockMonitor->GetClientSize().y, g_pDockMonitor->Dialog()->ContentHeight());
    }
    guitest::TakeScreenshot("daily_smallest_window");
}

// Dragged out, the pane keeps its docked size under a caption of the style's colours, which
// follows a change of style; the caption's close button hides the pane and clears the ribbon's tick.
TEST_F(DailyUseTest, TheFloatingMonitorPaneKeepsItsSizeAndAStyledCaptionThatClosesIt) {
    wxAuiManager& manager = g_pMainFrame->GetDockManager();
    wxWindow* pane = g_pMainFrame->GetMonitorPane();
    const wxSize docked = pane->GetSize();
    ASSERT_GE(docked.y, g_pDockMonitor->Dialog()->ContentHeight());
    manager.GetPane(pane).Float();
    manager.Update();
    auto* floating = dynamic_cast<wxAuiFloatingFrame*>(manager.GetPane(pane).frame);
    ASSERT_NE(floating, nullptr);
    wxAuiManager& inner = floating->GetAuiManager();
    ASSERT_TRUE(WaitUntil([&] { return inner.GetPane(pane).HasCaption(); }, guitest::kHangMs));
    // As tall as docked; as wide as the docked pane with its gripper, which it no longer needs.
    ASSERT_TRUE(WaitUntil([&] { return pane->GetSize().y == docked.y && pane->GetSize().x >= docked.x; },
                          guitest::kHangMs))
        << pane->GetSize().x << "x" << pane->GetSize().y << " docked " << docked.x << "x" << docked.y;
    EXPECT_TRUE(floating->IsShown());
    guitest::TakeScreenshot("daily_floating_pane");

    for (int style : {kUIStyleBlack, kUIStyleWhite}) {
        SwitchUIStyle(style);
        const STRUCT_UI_STYLE_PALETTE& p = GetUIStylePalette(style);
        wxAuiDockArt* art = inner.GetArtProvider();
        EXPECT_EQ(art->GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR), p.caption) << style;
        EXPECT_EQ(art->GetColour(wxAUI_DOCKART_BACKGROUND_COLOUR), p.window) << style;
    }

    // The caption's close button, as the floating window's manager reports it.
    wxAuiManagerEvent close(wxEVT_AUI_PANE_CLOSE);
    close.SetManager(&inner);
    close.SetPane(&inner.GetPane(pane));
    floating->GetEventHandler()->ProcessEvent(close);
    ASSERT_TRUE(WaitUntil([] { return !g_pMainFrame->IsMonitorPaneShown(); }, guitest::kHangMs));
    auto* tick = dynamic_cast<wxCheckBox*>(g_pMainFrame->FindWindow(ID_MONITOR_PANEL));
    ASSERT_NE(tick, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !tick->GetValue(); }, guitest::kHangMs));
    // Ticked again, it comes back where it was, with its content.
    g_pMainFrame->OnMonitorPanel();
    ASSERT_TRUE(WaitUntil([&] { return g_pMainFrame->IsMonitorPaneShown() && pane->IsShownOnScreen(); },
                          guitest::kHangMs));
    EXPECT_GE(pane->GetSize().y, g_pDockMonitor->Dialog()->ContentHeight());
}

}  // namespace
