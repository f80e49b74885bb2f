#pragma once
// The "Monitor panel" pane: when the program started, how long the running search has taken, how
// many numbers the list holds, and links to the product's web pages. It only reads the search state.
#include <wx/panel.h>
#include <wx/timer.h>

class wxStaticBox;
class wxStaticText;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;

// Control ids of the pane's content.
enum MonitorControlId : int {
    IDC_MONITOR_RUN_STATUS = 1035,
    IDC_MONITOR_START_LABEL = 1042,
    IDC_MONITOR_START_TIME = 1024,
    IDC_MONITOR_EXTRACT_LABEL = 1032,
    IDC_MONITOR_EXTRACT_TIME = 1019,
    IDC_MONITOR_PHONES_LABEL = 1033,
    IDC_MONITOR_PHONES = 1020,
    IDC_MONITOR_PRODUCT_LIST = 1036,
    IDC_MONITOR_OTHER_PRODUCT_FIRST = 3000,  // 3000..3003
    IDC_MONITOR_PRODUCT_LINK = 3004,
};

class CDlg_Monitor : public wxPanel {
public:
    explicit CDlg_Monitor(wxWindow* parent);

    // Start time now, "00:00" and "0", the product link.
    void InitValues();
    // Elapsed time and phone count, only while a search runs.
    void UpdateRunStatus();

    // How tall the content is: the bottom of the "Product list" group and a small margin.
    int ContentHeight() const { return contentHeight_; }

    wxString StartTimeText() const;
    wxString ElapsedText() const;
    wxString PhoneCountText() const;

    static constexpr int kOtherProductCount = 4;

private:
    void OnSize(wxSizeEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnLink(wxHyperlinkEvent& event);
    void Layout_();

    wxStaticBox* runStatusBox = nullptr;
    wxStaticBox* productListBox = nullptr;
    wxStaticText* startLabel = nullptr;
    wxStaticText* startTimeText = nullptr;
    wxStaticText* elapsedLabel = nullptr;
    wxStaticText* elapsedText = nullptr;
    wxStaticText* phonesLabel = nullptr;
    wxStaticText* phoneCountText = nullptr;
    wxHyperlinkCtrl* productLink = nullptr;
    wxHyperlinkCtrl* otherLinks[kOtherProductCount] = {};
    wxTimer timer;
    int contentHeight_ = 0;
};

class CDock_Monitor : public wxPanel {
public:
    explicit CDock_Monitor(wxWindow* parent);
    ~CDock_Monitor() override;
    CDlg_Monitor* Dialog() const { return dialog; }
    // Tall enough for all of the content, docked or floating.
    wxSize GetMinSize() const override;

  private:
    void OnSize(wxSizeEvent& event);

    CDlg_Monitor* dialog = nullptr;  // a child window
};

// The pane while it exists; null before and after.
extern CDock_Monitor* g_pDockMonitor;
