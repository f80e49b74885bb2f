#pragma once
// The main window: ribbon on top, the view in the middle, the "Monitor panel" pane on the right.
// It starts the workers on its first tick, receives the search
// completion notice, and runs the orderly shut-down on close.
#include <wx/aui/framemanager.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <map>
#include <memory>
#include <vector>

#include "ui/DockManager.h"
#include "ui/Images.h"
#include "ui/RibbonBarEx.h"

class wxCheckBox;
class wxMenu;
class CTelvView;
class CUiSearchEvents;

class CMainFrame : public wxFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the windows; false when the ribbon or the pane cannot be created.
    bool Create();

    // Start and Stop as the search state enables them.
    bool IsStartEnabled() const;
    bool IsStopEnabled() const;

    bool IsMonitorPaneShown();
    wxWindow* GetMonitorPane() const { return monitorPane; }
    wxAuiManager& GetDockManager() { return auiManager_; }
    CTelvView* GetView() const { return view_; }

    // For the tests: the ribbon and where its parts are on screen.
    CRibbonBarEx* GetRibbon() const { return ribbon; }
    CRibbonButtonBarEx* GetButtonBarOf(int commandId) const;
    wxRect GetCommandScreenRect(int commandId) const;  // ribbon buttons, the check box, the style tab
    wxMenu* GetUIStyleMenu() const { return uiStyleMenu_.get(); }
    bool HasFirstTickRun() const { return firstTickDone_; }

    // The commands, callable without the ribbon (tests, the About box's web-site button).
    void OnStart();
    void OnStop();
    void OnHome();
    void OnMonitorPanel();

    // After the search state changed: a control that had the focus and is disabled now hands it to
    // the one the user needs next (Extract to Stop and back, on the page and on the ribbon alike).
    void KeepFocusUsable(wxWindow* hadFocus);
    // The first control of the page the keyboard can reach now; where the focus goes when the
    // place it was is gone.
    wxWindow* FirstPageControl() const;
    // Gives the focus to the control that stands in for `unusable` (gone, hidden or disabled).
    void FocusInsteadOf(wxWindow* unusable);

    static constexpr int kFirstTimerId = 0;

private:
    bool CreateRibbon();
    bool CreateMonitorPane();
    void CreateView();

    void OnTimer(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnRibbonCommand(wxCommandEvent& event);
    void OnCheckMonitorPanel(wxCommandEvent& event);
    void OnUpdateStart(wxUpdateUIEvent& event);
    void OnUpdateStop(wxUpdateUIEvent& event);
    void OnUpdateMonitorPanel(wxUpdateUIEvent& event);
    void OnUIStyleCommand(wxCommandEvent& event);
    void OnRibbonPageChanging(wxRibbonBarEvent& event);
    void OnPaneClose(wxAuiManagerEvent& event);
    void OnSessionComplete(wxThreadEvent& event);
    void OnClearLog(wxThreadEvent& event);
    void ShowUIStyleMenu();
    void SyncMonitorCheck();
    void OnCharHook(wxKeyEvent& event);
    void OnChildFocus(wxChildFocusEvent& event);
    // Alt pressed and let go with nothing between, in the main window: the ribbon's keys.
    void OnAltAlone();
    // Keeps the window at least as large as the page needs with the monitor pane docked beside it.
    void UpdateMinimumSize();
    void OnFrameSize(wxSizeEvent& event);

    wxWindow* monitorPane = nullptr;
    CRibbonBarEx* ribbon = nullptr;
    CRibbonButtonBarEx* extractionBar = nullptr;  // holds startRibbonButton and stopRibbonButton
    CRibbonButtonBarEx* exportBar = nullptr;
    CRibbonButtonBarEx* homeBar = nullptr;
    wxRibbonPage* fileCategory = nullptr;
    wxRibbonPanel* homePanel = nullptr;
    wxRibbonPage* uiStyleTab_ = nullptr;
    wxCheckBox* monitorCheck_ = nullptr;

    wxPanel* body_ = nullptr;  // the area below the ribbon, laid out by auiManager_
    CDockManager auiManager_;
    CTelvView* view_ = nullptr;
    std::unique_ptr<wxMenu> uiStyleMenu_;
    CImageStrip smallImages_;
    CImageStrip largeImages_;
    wxTimer firstTick_;
    bool firstTickDone_ = false;
    bool closing_ = false;
    std::shared_ptr<CUiSearchEvents> searchEvents_;

    // Every box and dialog, whatever opened it, gives the focus back to the control that had it
    // when it opened, or to the page when that control is gone or can no longer take it.
    class CFocusReturn : public wxModalDialogHook {
      public:
        explicit CFocusReturn(CMainFrame* frame) : frame_(frame) {}
        int Enter(wxDialog* dialog) override;
        void Exit(wxDialog* dialog) override;

      private:
        struct HadFocus {
            wxWeakRef<wxWindow> window;
            bool inFrame = false;  // the main window's, or nothing while a box of it opened
        };
        CMainFrame* frame_;
        // One per open box, found by the box: a hook that answers a box without showing it skips
        // Exit, so their order says nothing.
        std::map<wxDialog*, HadFocus> hadFocus_;
    };
    CFocusReturn focusReturn_{this};

    // Tells Alt pressed alone from Alt held for another key or a click.
    class CAltWatch : public wxEventFilter {
      public:
        explicit CAltWatch(CMainFrame* frame) : frame_(frame) {}
        int FilterEvent(wxEvent& event) override;

      private:
        CMainFrame* frame_;
        bool altAlone_ = false;
    };
    CAltWatch altWatch_{this};
};

// The main frame while it exists.
extern CMainFrame* g_pMainFrame;
