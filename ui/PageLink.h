#pragma once
// What the main frame and the view need from the phone list page and the monitor pane. The frame
// knows them only through this, so the page and the pane can grow without touching the frame.
#include <wx/gdicmn.h>

#include <vector>

class wxWindow;

class IPhoneListPage {
public:
    virtual ~IPhoneListPage() = default;
    virtual wxWindow* GetWindow() = 0;
    // The controls Tab walks through, in order; the frame skips those a user cannot reach now.
    virtual std::vector<wxWindow*> KeyboardOrder() const = 0;
    // The control that takes the focus over from `disabled`, a control of the page that had it
    // until the search state disabled it: Stop from Extract, Extract from Stop; null for others.
    virtual wxWindow* TakesOverFrom(wxWindow* disabled) const = 0;
    // The smallest client size at which every control of the page is seen and usable.
    virtual wxSize MinimumSize() const = 0;
    // The Start command: validates the keywords and starts a search.
    virtual void OnExtract() = 0;
    // The page's Stop: stops the search.
    virtual void OnStop() = 0;
    virtual void ClearLogBox() = 0;
};

// The Start/Stop buttons of the frame and the page enable themselves from the one search state
// (g_SearchController.sessionRunning) on wx's update-UI events. Whoever changes the state calls this,
// so every window of `from`'s frame shows it at once rather than at the next idle time.
void ShowSearchState(wxWindow* from);

// The page of the view's "Phone list" tab; null while the view does not exist.
extern IPhoneListPage* g_pPhoneListPage;

// Builds the phone list page as a child of `parent` and publishes it in g_pPhoneListPage.
IPhoneListPage* CreatePhoneListPage(wxWindow* parent);
// Builds the content of the "Monitor panel" pane.
wxWindow* CreateMonitorPaneWindow(wxWindow* parent);

// The dialogs behind the export and About commands (mode 0: text file, 1: CSV file).
void ShowExportDialog(wxWindow* parent, int mode);
void ShowAboutDialog(wxWindow* parent);
