#pragma once
// The main window: ribbon on top, the view in the middle, the "Monitor panel" pane on the right.
// It starts the workers on its first tick, receives the search
// completion notice, and runs the orderly shut-down on close.
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/timer.h>

#include <memory>

#include "ui/DockManager.h"
#include "ui/Images.h"

class wxCheckBox;
class wxMenu;
class CTelvView;
class CUiSearchEvents;

// The program's ribbon bar; it adds what the tests and the frame need to find its parts.
class CRibbonBarEx : public wxRibbonBar {
public:
    CRibbonBarEx(wxWindow* parent, wxWindowID id);
    ~CRibbonBarEx() override;
    // Rectangle of a page's tab in ribbon client coordinates; empty when the tab is not shown.
    wxRect GetTabRect(wxRibbonPage* page) const;
    // Marks as hovered only what the pointer is over now: the tabs, panels and buttons.
    void RefreshHover();

private:
    // A modal box takes the pointer without the ribbon hearing that it left.
    class CModalWatch : public wxModalDialogHook {
    public:
        explicit CModalWatch(CRibbonBarEx* bar) : bar_(bar) {}
        int Enter(wxDialog*) override { return wxID_NONE; }
        void Exit(wxDialog*) override;

    private:
        CRibbonBarEx* bar_;
    };
    CModalWatch modalWatch_{this};
};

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
    wxRibbonButtonBar* GetButtonBarOf(int commandId) const;
    wxRect GetCommandScreenRect(int commandId) const;  // ribbon buttons, the check box, the style tab
    wxMenu* GetUIStyleMenu() const { return uiStyleMenu_.get(); }
    bool HasFirstTickRun() const { return firstTickDone_; }

    // The commands, callable without the ribbon (tests, the About box's web-site button).
    void OnStart();
    void OnStop();
    void OnHome();
    void OnMonitorPanel();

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
    // Keeps the window at least as large as the page needs with the monitor pane docked beside it.
    void UpdateMinimumSize();
    void OnFrameSize(wxSizeEvent& event);

    wxWindow* monitorPane = nullptr;
    CRibbonBarEx* ribbon = nullptr;
    wxRibbonButtonBar* extractionBar = nullptr;  // holds startRibbonButton and stopRibbonButton
    wxRibbonButtonBar* exportBar = nullptr;
    wxRibbonButtonBar* homeBar = nullptr;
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
};

// The main frame while it exists.
extern CMainFrame* g_pMainFrame;
