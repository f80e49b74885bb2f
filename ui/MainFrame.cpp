#include "ui/MainFrame.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/ProgramLifecycle.h"
#include "foundation/AppContext.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "resources/Resources.h"
#include "search/SearchController.h"
#include "ui/CommandIds.h"
#include "ui/FocusCycle.h"
#include "ui/ModalLoopWatch.h"
#include "ui/PageLink.h"
#include "ui/TelvApp.h"
#include "ui/TelvView.h"
#include "ui/Themes.h"
#include "ui/UIStyle.h"
#include "ui/UiEvents.h"
#include "ui/WindowHelpers.h"
#include "ui/WxUserNotifier.h"

CMainFrame* g_pMainFrame = nullptr;

namespace {
constexpr const char* kSessionCompletedText = "The web search session is completed!";
constexpr int kMonitorPaneWidth = 250;
const char* const kMonitorPaneName = "monitorPane";
}  // namespace

CMainFrame::CMainFrame() : firstTick_(this, kFirstTimerId) {
    g_pMainFrame = this;
    focusReturn_.Register();
    wxEvtHandler::AddFilter(&altWatch_);
}

CMainFrame::~CMainFrame() {
    wxEvtHandler::RemoveFilter(&altWatch_);
    focusReturn_.Unregister();
    if (searchEvents_) searchEvents_->Detach();
    auiManager_.UnInit();
    if (g_pMainFrame == this) g_pMainFrame = nullptr;
}

bool CMainFrame::Create() {
    // 85% of the primary screen in each direction, truncated, centred on the desktop.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxSize size(static_cast<int>(screen.width * 0.85), static_cast<int>(screen.height * 0.85));
    if (!wxFrame::Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, size,
                         wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN, "telvanis"))
        return false;
    SetSize(size);
    CentreOnScreen(wxBOTH);
    wxBitmap icon;
    if (icon.LoadFile(wxString::FromUTF8(resources::ResourcePath(resources::kAppIcon)), wxBITMAP_TYPE_PNG)) {
        wxIcon frameIcon;
        frameIcon.CopyFromBitmap(icon);
        SetIcon(frameIcon);
    }

    RefreshMainTitle();
    if (!CreateRibbon()) return false;

    body_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxCLIP_CHILDREN);
    auiManager_.SetManagedWindow(body_);
    CreateView();
    if (!CreateMonitorPane()) return false;
    auiManager_.Update();
    // Docked at its full width first; the user may narrow it afterwards.
    auiManager_.GetPane(kMonitorPaneName).MinSize(kMonitorPaneWidth / 2, -1);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(ribbon, 0, wxEXPAND);
    sizer->Add(body_, 1, wxEXPAND);
    SetSizer(sizer);
    Layout();

    Bind(wxEVT_TIMER, &CMainFrame::OnTimer, this, kFirstTimerId);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    for (int id : {ID_START, ID_STOP, ID_EXPORT_TXT, ID_EXPORT_CSV, ID_HOME, ID_ABOUT}) {
        Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CMainFrame::OnRibbonCommand, this, id);
        Bind(wxEVT_MENU, &CMainFrame::OnRibbonCommand, this, id);
    }
    Bind(wxEVT_CHECKBOX, &CMainFrame::OnCheckMonitorPanel, this, ID_MONITOR_PANEL);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnMonitorPanel(); }, ID_MONITOR_PANEL);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateStart, this, ID_START);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateStop, this, ID_STOP);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateMonitorPanel, this, ID_MONITOR_PANEL);
    Bind(wxEVT_MENU, &CMainFrame::OnUIStyleCommand, this, ID_UI_STYLE_BLUE, ID_UI_STYLE_BLACK);
    Bind(wxEVT_UPDATE_UI,
         [](wxUpdateUIEvent& e) { e.Check(UIStyleForCommand(e.GetId()) == g_AppContext.uiStyle); },
         ID_UI_STYLE_BLUE, ID_UI_STYLE_BLACK);
    Bind(EVT_TELV_SESSION_COMPLETE, &CMainFrame::OnSessionComplete, this);
    Bind(EVT_TELV_CLEAR_LOG, &CMainFrame::OnClearLog, this);
    // The docking manager reports to the window it manages; the event does not travel upwards.
    body_->Bind(wxEVT_AUI_PANE_CLOSE, &CMainFrame::OnPaneClose, this);
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    Bind(wxEVT_CHILD_FOCUS, &CMainFrame::OnChildFocus, this);
    // The smallest size follows the page and the pane as they are laid out.
    Bind(wxEVT_SIZE, &CMainFrame::OnFrameSize, this);
    auto minimumFollows = [this](wxSizeEvent& event) {
        event.Skip();
        UpdateMinimumSize();
    };
    if (g_pPhoneListPage) g_pPhoneListPage->GetWindow()->Bind(wxEVT_SIZE, minimumFollows);
    monitorPane->Bind(wxEVT_SIZE, minimumFollows);

    searchEvents_ = std::make_shared<CUiSearchEvents>(this);
    SetSearchEvents(searchEvents_);

    // The look kept from the last run, before the first tick.
    RestoreUIStyle();
    // The keyboard starts on the page, not on whatever the toolkit finds first.
    if (wxWindow* first = FirstPageControl()) first->SetFocus();
    firstTick_.StartOnce(1);
    return true;
}

bool CMainFrame::CreateRibbon() {
    ribbon = new CRibbonBarEx(this, ID_RIBBON_BAR);
    smallImages_.LoadResource(resources::kRibbonSmallStrip, 16);
    largeImages_.LoadResource(resources::kRibbonLargeStrip, 32);

    fileCategory = new wxRibbonPage(ribbon, wxID_ANY, "File");

    auto addButton = [this](CRibbonButtonBarEx* bar, int id, const char* text, int small, int large,
                            bool isLarge) {
        const wxBitmap smallBitmap = smallImages_.GetOrBlank(small);
        const wxBitmap largeBitmap = large >= 0 ? largeImages_.GetOrBlank(large) : smallBitmap;
        bar->AddButton(id, text, largeBitmap, smallBitmap);
        if (isLarge)
            bar->SetButtonMinSizeClass(id, wxRIBBON_BUTTONBAR_BUTTON_LARGE);
        else
            bar->SetButtonMaxSizeClass(id, wxRIBBON_BUTTONBAR_BUTTON_MEDIUM);
    };

    auto* extraction = new wxRibbonPanel(fileCategory, wxID_ANY, "Extraction", wxNullBitmap, wxDefaultPosition,
                                         wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    extractionBar = new CRibbonButtonBarEx(extraction);
    addButton(extractionBar, ID_START, "Start", 0, 4, true);
    addButton(extractionBar, ID_STOP, "Stop", 0, 6, true);

    auto* exports = new wxRibbonPanel(fileCategory, wxID_ANY, "Email Export", wxNullBitmap, wxDefaultPosition,
                                      wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    exportBar = new CRibbonButtonBarEx(exports);
    addButton(exportBar, ID_EXPORT_TXT, "Export phones to txt", 0, -1, false);
    addButton(exportBar, ID_EXPORT_CSV, "Export phones to csv", 1, -1, false);

    homePanel = new wxRibbonPanel(fileCategory, wxID_ANY, "Home", wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                  wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    homeBar = new CRibbonButtonBarEx(homePanel);
    addButton(homeBar, ID_HOME, "Home", 0, 0, true);
    addButton(homeBar, ID_ABOUT, "About", 0, 14, true);

    auto* dock = new wxRibbonPanel(fileCategory, wxID_ANY, "Dockpanel", wxNullBitmap, wxDefaultPosition,
                                   wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    monitorCheck_ = new wxCheckBox(dock, ID_MONITOR_PANEL, "Monitor panel");
    monitorCheck_->SetToolTip("Show or hide the monitor panel");
    auto* dockSizer = new wxBoxSizer(wxVERTICAL);
    dockSizer->Add(monitorCheck_, 0, wxALL, 4);
    dock->SetSizer(dockSizer);

    // The ribbon has no free buttons in its tab row, so "UI Style" is a tab of its own that opens
    // the menu instead of a page.
    uiStyleTab_ = new wxRibbonPage(ribbon, wxID_ANY, "    UI Style");
    uiStyleMenu_ = std::make_unique<wxMenu>();
    uiStyleMenu_->AppendRadioItem(ID_UI_STYLE_BLUE, "&Blue");
    uiStyleMenu_->AppendRadioItem(ID_UI_STYLE_BLACK, "Blac&k");
    uiStyleMenu_->AppendRadioItem(ID_UI_STYLE_GRAY, "&Gray");
    uiStyleMenu_->AppendRadioItem(ID_UI_STYLE_WHITE, "&White");
    ribbon->Bind(wxEVT_RIBBONBAR_PAGE_CHANGING, &CMainFrame::OnRibbonPageChanging, this);

    ribbon->SetActivePage(fileCategory);
    return ribbon->Realize();
}

void CMainFrame::CreateView() {
    view_ = new CTelvView(body_);
    auiManager_.AddPane(view_, wxAuiPaneInfo().Name("view").CenterPane().PaneBorder(false));
}

bool CMainFrame::CreateMonitorPane() {
    monitorPane = CreateMonitorPaneWindow(body_);
    if (!monitorPane) return false;
    wxAuiPaneInfo info;
    info.Name(kMonitorPaneName)
        .Caption("Monitor panel")
        .Right()
        .Layer(1)
        .BestSize(kMonitorPaneWidth, -1)
        .MinSize(kMonitorPaneWidth, -1)
        .LeftDockable(true)
        .RightDockable(true)
        .TopDockable(false)
        .BottomDockable(false)
        .Floatable(true)
        .CloseButton(true)
        .Gripper(true)
        .DestroyOnClose(false);
    if (!auiManager_.AddPane(monitorPane, info)) return false;
    return true;
}

bool CMainFrame::IsStartEnabled() const { return !g_SearchController.sessionRunning; }

bool CMainFrame::IsStopEnabled() const { return g_SearchController.sessionRunning; }

void ShowSearchState(wxWindow* from) {
    wxWindow* top = from ? wxGetTopLevelParent(from) : nullptr;
    if (!top) return;
    wxWindow* hadFocus = wxWindow::FindFocus();
    top->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    if (auto* frame = dynamic_cast<CMainFrame*>(top)) frame->KeepFocusUsable(hadFocus);
}

void CMainFrame::KeepFocusUsable(wxWindow* hadFocus) {
    ribbon->KeepKeyStopUsable();
    if (hadFocus && !hadFocus->IsEnabled() && IsDescendant(hadFocus)) FocusInsteadOf(hadFocus);
}

void CMainFrame::FocusInsteadOf(wxWindow* unusable) {
    wxWindow* next = g_pPhoneListPage && unusable ? g_pPhoneListPage->TakesOverFrom(unusable) : nullptr;
    if (!IsReachableByKeyboard(next)) next = FirstPageControl();
    if (next) next->SetFocus();
}

wxWindow* CMainFrame::FirstPageControl() const {
    return g_pPhoneListPage ? NextInFocusCycle(g_pPhoneListPage->KeyboardOrder(), nullptr, true) : nullptr;
}

CRibbonButtonBarEx* CMainFrame::GetButtonBarOf(int commandId) const {
    switch (commandId) {
        case ID_START:
        case ID_STOP: return extractionBar;
        case ID_EXPORT_TXT:
        case ID_EXPORT_CSV: return exportBar;
        case ID_HOME:
        case ID_ABOUT: return homeBar;
        default: return nullptr;
    }
}

wxRect CMainFrame::GetCommandScreenRect(int commandId) const {
    if (commandId == ID_MONITOR_PANEL) return monitorCheck_ ? monitorCheck_->GetScreenRect() : wxRect();
    if (commandId == ID_UI_STYLE_BLUE || commandId == ID_UI_STYLE_BLACK || commandId == ID_UI_STYLE_GRAY ||
        commandId == ID_UI_STYLE_WHITE) {
        wxRect tab = ribbon->GetTabRect(uiStyleTab_);
        if (tab.IsEmpty()) return tab;
        tab.SetPosition(ribbon->ClientToScreen(tab.GetPosition()));
        return tab;
    }
    wxRibbonButtonBar* bar = GetButtonBarOf(commandId);
    if (!bar) return wxRect();
    wxRect rect = bar->GetItemRect(commandId);
    if (rect.IsEmpty()) return rect;
    rect.SetPosition(bar->ClientToScreen(rect.GetPosition()));
    return rect;
}

bool CMainFrame::IsMonitorPaneShown() {
    const wxAuiPaneInfo& pane = auiManager_.GetPane(kMonitorPaneName);
    return pane.IsOk() && pane.IsShown();
}

void CMainFrame::SyncMonitorCheck() {
    if (monitorCheck_) monitorCheck_->SetValue(IsMonitorPaneShown());
}

void CMainFrame::OnTimer(wxTimerEvent& event) {
    if (event.GetId() != kFirstTimerId) return;
    firstTick_.Stop();
    if (firstTickDone_) return;
    firstTickDone_ = true;
    ShowUIStyleOnFirstRun();  // may be modal; the workers start after it
    if (closing_ || GetTelvApp()->IsQuitRequested()) return;
    g_SearchController.StartSearchThreads();
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    if (closing_) {
        event.Skip();
        return;
    }
    // Never from under a dialog, box or menu in its own loop: the program's quit ends those first.
    if (event.CanVeto() && !CModalLoopWatch::Get().AllReturned()) {
        event.Veto();
        GetTelvApp()->RequestQuit();
        return;
    }
    closing_ = true;
    firstTick_.Stop();
    Hide();
    // Off the screen now, not only once the close below is done.
    FlushDisplay();
    if (searchEvents_) searchEvents_->Detach();
    SetSearchEvents(nullptr);
    // Instead of a fixed pause: a usage report that is due gets its time, everything else ends.
    CloseProgram();
    Destroy();
}

void CMainFrame::OnRibbonCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case ID_START: OnStart(); break;
        case ID_STOP: OnStop(); break;
        case ID_EXPORT_TXT: ShowExportDialog(this, 0); break;
        case ID_EXPORT_CSV: ShowExportDialog(this, 1); break;
        case ID_HOME: OnHome(); break;
        case ID_ABOUT: ShowAboutDialog(this); break;
        default: event.Skip(); break;
    }
}

void CMainFrame::OnStart() {
    if (!IsStartEnabled()) return;
    if (g_pPhoneListPage) g_pPhoneListPage->OnExtract();
}

void CMainFrame::OnStop() {
    if (!IsStopEnabled()) return;
    g_SearchController.StopSearchSession();
    ShowSearchState(this);
}

void CMainFrame::OnHome() {
    // The shell's failure is not shown, as before.
    platform::OpenWebPage(platform::WideToUtf8(g_AppContext.productPages[4]));
}

void CMainFrame::OnMonitorPanel() {
    wxAuiPaneInfo& pane = auiManager_.GetPane(kMonitorPaneName);
    if (!pane.IsOk()) return;
    pane.Show(!pane.IsShown());
    auiManager_.Update();
    if (pane.IsShown() && monitorPane) monitorPane->SetFocus();
    SyncMonitorCheck();
}

void CMainFrame::OnCheckMonitorPanel(wxCommandEvent&) {
    OnMonitorPanel();
}

void CMainFrame::OnPaneClose(wxAuiManagerEvent& event) {
    event.Skip();
    // The pane is hidden after this handler; the check box follows once it is.
    CallAfter([this] { SyncMonitorCheck(); });
}

namespace {

// Arrow keys the focused control uses itself: a text box's caret, the grid's cells. Any other arrow
// would make the toolkit move the focus by the controls' places, off the keyboard's ways.
bool UsesArrow(wxWindow* focus, int key) {
    for (wxWindow* w = focus; w && !w->IsTopLevel(); w = w->GetParent())
        if (dynamic_cast<wxGrid*>(w)) return true;
    return dynamic_cast<wxTextCtrl*>(focus) && (key == WXK_LEFT || key == WXK_RIGHT);
}

}  // namespace

void CMainFrame::OnCharHook(wxKeyEvent& event) {
    // F10, and the keys that move and press while the keyboard is in the ribbon.
    if (ribbon->HandleKey(event, FirstPageControl())) return;
    const int key = event.GetKeyCode();
    if ((key == WXK_LEFT || key == WXK_RIGHT || key == WXK_UP || key == WXK_DOWN) &&
        !UsesArrow(FindFocus(), key))
        return;
    // Tab and Shift+Tab walk the page's controls in a fixed order; anything hidden, disabled or
    // out of sight is passed over, so the focus never goes where the user cannot see it.
    if (event.GetKeyCode() != WXK_TAB || event.ControlDown() || event.AltDown() || !g_pPhoneListPage) {
        event.Skip();
        return;
    }
    wxWindow* next =
        NextInFocusCycle(g_pPhoneListPage->KeyboardOrder(), wxWindow::FindFocus(), !event.ShiftDown());
    if (next)
        next->SetFocus();
    else
        event.Skip();
}

void CMainFrame::OnChildFocus(wxChildFocusEvent& event) {
    event.Skip();
    // The focus went somewhere else in the window (a click, the page's own keys): the keyboard's
    // turn in the ribbon is over.
    wxWindow* focus = FindFocus();
    if (focus && !ribbon->IsDescendant(focus)) ribbon->EndKeyboardTurn();
}

void CMainFrame::OnAltAlone() {
    if (closing_) return;
    if (ribbon->IsKeyboardInside())
        ribbon->LeaveByKeyboard(FirstPageControl());
    else
        ribbon->EnterByKeyboard(FindFocus());
}

int CMainFrame::CAltWatch::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP) {
        const auto& key = static_cast<const wxKeyEvent&>(event);
        auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        const bool inFrame = window && wxGetTopLevelParent(window) == frame_;
        const bool alt = key.GetKeyCode() == WXK_ALT;
        if (type == wxEVT_KEY_DOWN) {
            // Held down, Alt repeats; any other key, or Alt with another modifier, is a shortcut.
            altAlone_ = alt && inFrame && (key.GetModifiers() & ~wxMOD_ALT) == 0;
        } else if (alt && altAlone_ && inFrame) {
            altAlone_ = false;
            frame_->CallAfter([frame = frame_] { frame->OnAltAlone(); });
        } else if (!alt) {
            altAlone_ = false;
        }
    } else if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) {
        altAlone_ = false;
        // A click ends the keyboard's turn in the ribbon, wherever it lands.
        auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (window && wxGetTopLevelParent(window) == frame_ && frame_->ribbon)
            frame_->ribbon->EndKeyboardTurn();
    } else if (type == wxEVT_KILL_FOCUS || type == wxEVT_ACTIVATE) {
        // Alt held for the window manager's own keys (switching windows) ends elsewhere.
        altAlone_ = false;
    }
    return Event_Skip;
}

int CMainFrame::CFocusReturn::Enter(wxDialog* dialog) {
    wxWindow* focus = wxWindow::FindFocus();
    wxWindow* owner = focus ? focus : dialog->GetParent();
    hadFocus_[dialog] = {focus, owner && wxGetTopLevelParent(owner) == frame_};
    return wxID_NONE;
}

void CMainFrame::CFocusReturn::Exit(wxDialog* dialog) {
    const auto entry = hadFocus_.find(dialog);
    if (entry == hadFocus_.end()) return;
    const HadFocus had = entry->second;
    hadFocus_.erase(entry);
    wxWindow* back = had.window.get();
    // Set now, so that a handler that moves the focus after its box (to the keyword box after
    // "Please input keywords") has the last word; the window takes it once it is active again.
    if (back && back->IsShownOnScreen() && back->IsEnabled()) {
        back->SetFocus();
        return;
    }
    // The control went, or can no longer take the focus (Extract while a search runs): the one that
    // stands in for it. A control of another dialog is left to that dialog.
    if (had.inFrame && !frame_->closing_) frame_->FocusInsteadOf(back);
}

void CMainFrame::UpdateMinimumSize() {
    if (closing_ || !g_pPhoneListPage) return;
    // Measured with the pane docked beside the page, and kept while it is hidden or floats.
    const wxAuiPaneInfo& pane = auiManager_.GetPane(kMonitorPaneName);
    if (!pane.IsOk() || !pane.IsShown() || !pane.IsDocked() || !monitorPane->IsShownOnScreen()) return;
    // What the page and the pane have beyond their own smallest sizes is what the window may lose.
    // While the toolkit is still laying the window out, a page or pane smaller than that says
    // nothing about the window; the next size event measures again.
    const wxSize page = g_pPhoneListPage->GetWindow()->GetClientSize();
    const wxSize pageMinimum = g_pPhoneListPage->MinimumSize();
    const int paneSpare = monitorPane->GetClientSize().y - monitorPane->GetMinSize().y;
    if (page.x < pageMinimum.x || page.y < pageMinimum.y || paneSpare < 0) return;
    const int spareHeight = std::min(page.y - pageMinimum.y, paneSpare);
    const wxSize minimum(GetSize().x - (page.x - pageMinimum.x), GetSize().y - spareHeight);
    if (minimum != GetMinSize()) SetMinSize(minimum);
}

void CMainFrame::OnFrameSize(wxSizeEvent& event) {
    event.Skip();
    // A resize below the smallest size, which only happens where no window manager keeps to it, is
    // undone at once, so the toolkit's controls are not left squeezed below their own sizes.
    const wxSize minimum = GetMinSize();
    const wxSize size = event.GetSize();
    if (!closing_ && minimum.IsFullySpecified() && (size.x < minimum.x || size.y < minimum.y))
        CallAfter([this] {
            wxSize grown = GetSize();
            grown.IncTo(GetMinSize());
            if (grown != GetSize()) SetSize(grown);
        });
}

void CMainFrame::OnUpdateStart(wxUpdateUIEvent& event) {
    event.Enable(IsStartEnabled());
}

void CMainFrame::OnUpdateStop(wxUpdateUIEvent& event) {
    event.Enable(IsStopEnabled());
}

void CMainFrame::OnUpdateMonitorPanel(wxUpdateUIEvent& event) {
    event.Check(IsMonitorPaneShown());
}

void CMainFrame::OnRibbonPageChanging(wxRibbonBarEvent& event) {
    if (event.GetPage() != uiStyleTab_) {
        event.Skip();
        return;
    }
    event.Veto();
    CallAfter([this] { ShowUIStyleMenu(); });
}

void CMainFrame::ShowUIStyleMenu() {
    if (!uiStyleMenu_ || closing_) return;
    for (int id : {ID_UI_STYLE_BLUE, ID_UI_STYLE_BLACK, ID_UI_STYLE_GRAY, ID_UI_STYLE_WHITE})
        uiStyleMenu_->Check(id, UIStyleForCommand(id) == g_AppContext.uiStyle);
    const wxRect tab = ribbon->GetTabRect(uiStyleTab_);
    PopupMenuWatched(ribbon, uiStyleMenu_.get(), tab.IsEmpty() ? wxDefaultPosition : tab.GetBottomLeft());
}

void CMainFrame::OnUIStyleCommand(wxCommandEvent& event) {
    const int styleId = UIStyleForCommand(event.GetId());
    if (styleId) SwitchUIStyle(styleId);
}

void CMainFrame::OnSessionComplete(wxThreadEvent& event) {
    const uint64_t searchId = event.GetPayload<uint64_t>();
    // Stale notices (Stop came first, or a newer search runs) do nothing.
    if (closing_ || !g_SearchController.sessionRunning || !g_SearchController.IsSessionCurrent(searchId)) return;
    if (g_pPhoneListPage)
        g_pPhoneListPage->OnStop();
    else
        OnStop();
    RequestUserAttention(wxUSER_ATTENTION_INFO);
    ShowStyledMessageBox(kSessionCompletedText, wxOK, this);
}

void CMainFrame::OnClearLog(wxThreadEvent&) {
    if (g_pPhoneListPage) g_pPhoneListPage->ClearLogBox();
}
