/*
 * Shows the start time, the elapsed time of a running search and the phone count, above a product
 * link and four further links, in a pane that can dock. CDlg_Monitor places every control by hand
 * in Layout_, which runs after InitValues and on each resize and records the content height. A
 * one-second timer then calls UpdateRunStatus, which reads the search controller and the phone map
 * but changes neither. CDock_Monitor hosts that panel, stretches it over its client area, reports
 * ContentHeight as its minimum height and registers itself in g_pDockMonitor.
 */
#include "ui/DockMonitor.h"

#include <wx/hyperlink.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <ctime>

#include "foundation/AppContext.h"
#include "foundation/TextUtil.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "search/SearchController.h"
#include "ui/PageLink.h"

CDock_Monitor* g_pDockMonitor = nullptr;

namespace {

// The timer's id, so the wxEVT_TIMER binding reacts only to this panel's timer.
constexpr int kTimerId = 0;
constexpr int kRefreshMs = 1000;

// The maker's other pages beside the product's own (indexes into the context's product pages).
struct OtherProduct {
    const char* caption;
    // Index into g_AppContext.productPages, handed to PageUrl.
    int page;
};
constexpr OtherProduct kOtherProducts[CDlg_Monitor::kOtherProductCount] = {
    {"All products", 1}, {"Recommended", 6}, {"Download", 5}, {"Contact us", 7}};
constexpr int kProductPage = 4;

// Converts the wide page address held in the context to UTF-8, then to a wxString.
wxString PageUrl(int index) {
    return wxString::FromUTF8(platform::WideToUtf8(g_AppContext.productPages[index]));
}

}  // namespace

// Every control exists before the event bindings and before InitValues, so Layout_ and the timer
// find them all set.
CDlg_Monitor::CDlg_Monitor(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "monitorDialog"),
      timer(this, kTimerId) {
    // The group boxes first, so the labels and links lie on top of them.
    runStatusBox = new wxStaticBox(this, IDC_MONITOR_RUN_STATUS, "Run Status");
    productListBox = new wxStaticBox(this, IDC_MONITOR_PRODUCT_LIST, "Product list");
    startLabel = new wxStaticText(this, IDC_MONITOR_START_LABEL, "Start time:");
    startTimeText = new wxStaticText(this, IDC_MONITOR_START_TIME, "", wxDefaultPosition, wxDefaultSize,
                                     wxST_NO_AUTORESIZE);
    elapsedLabel = new wxStaticText(this, IDC_MONITOR_EXTRACT_LABEL, "Extract time:");
    elapsedText = new wxStaticText(this, IDC_MONITOR_EXTRACT_TIME, "", wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE);
    phonesLabel = new wxStaticText(this, IDC_MONITOR_PHONES_LABEL, "Phones:");
    phoneCountText = new wxStaticText(this, IDC_MONITOR_PHONES, "", wxDefaultPosition, wxDefaultSize,
                                      wxST_NO_AUTORESIZE);
    productLink = new wxHyperlinkCtrl(this, IDC_MONITOR_PRODUCT_LINK, "Telvanis", PageUrl(kProductPage),
                                      wxDefaultPosition, wxDefaultSize, wxHL_ALIGN_LEFT | wxNO_BORDER);
    for (int i = 0; i < kOtherProductCount; ++i)
        otherLinks[i] = new wxHyperlinkCtrl(this, IDC_MONITOR_OTHER_PRODUCT_FIRST + i, kOtherProducts[i].caption,
                                            PageUrl(kOtherProducts[i].page), wxDefaultPosition, wxDefaultSize,
                                            wxHL_ALIGN_LEFT | wxNO_BORDER);

    Bind(wxEVT_SIZE, &CDlg_Monitor::OnSize, this);
    Bind(wxEVT_TIMER, &CDlg_Monitor::OnTimer, this, kTimerId);
    Bind(wxEVT_HYPERLINK, &CDlg_Monitor::OnLink, this);

    // Fills the values and lays out once before the first tick, so the labels are not blank until
    // the timer first fires.
    InitValues();
    timer.Start(kRefreshMs);
}

void CDlg_Monitor::InitValues() {
    // The start time is the moment InitValues runs, as month-day and hour:minute:second in local
    // time.
    startTimeText->SetLabel(wxString::FromUTF8(platform::FormatLocalTime("%m-%d %H:%M:%S", std::time(nullptr))));
    elapsedText->SetLabel("00:00");
    phoneCountText->SetLabel("0");
    productLink->SetURL(PageUrl(kProductPage));
    productLink->SetSize(productLink->GetBestSize());
    Layout_();
}

void CDlg_Monitor::UpdateRunStatus() {
    // With no session running, the labels keep what they last showed, so a finished search still
    // shows its final time and count.
    if (!g_SearchController.sessionRunning) return;
    // Elapsed time from the controller's atomic start time up to now, in FormatElapsed's text.
    const CStringW elapsed = FormatElapsed(CTime(g_SearchController.startTime.load()), CTime::GetCurrentTime());
    elapsedText->SetLabel(wxString(elapsed.c_str()));
    // GetCount takes the map's lock, so an export's walk finishes first.
    phoneCountText->SetLabel(wxString(IntToCString(g_PhoneMap.Count()).c_str()));
}

wxString CDlg_Monitor::StartTimeText() const {
    return startTimeText->GetLabel();
}
wxString CDlg_Monitor::ElapsedText() const {
    return elapsedText->GetLabel();
}
wxString CDlg_Monitor::PhoneCountText() const {
    return phoneCountText->GetLabel();
}

void CDlg_Monitor::OnTimer(wxTimerEvent& event) {
    UpdateRunStatus();
    // Skipped so that other handlers of the timer event still see it.
    event.Skip();
}

// Opens every link of the panel; leaving the event unskipped keeps the hyperlink control from also
// opening the address by itself.
void CDlg_Monitor::OnLink(wxHyperlinkEvent& event) {
    // Through the program's opener, which takes http and https only.
    platform::OpenWebPage(event.GetURL().utf8_string());
}

void CDlg_Monitor::OnSize(wxSizeEvent& event) {
    event.Skip();
    // Layout_ reads GetClientSize, so it runs on every resize to follow the new width.
    Layout_();
}

void CDlg_Monitor::Layout_() {
    // Does nothing while the links are not yet made.
    if (!productLink) return;
    constexpr int kLabelX = 10, kFirstRowY = 50, kRowGap = 8, kBoxLeft = 2;
    // The groups end at x 250 and the values at 245; a pane narrower than that (its gripper takes
    // part of the 250 pixels) pulls both in, so the groups' right edges stay on screen.
    const int boxRight = std::min(250, std::max(GetClientSize().x - 2, 120));
    // Example: a client width of 200 gives boxRight 198 and valueRight 193; a width of 100 still
    // gives 120 and 115.
    const int valueRight = boxRight - 5;

    int y = kFirstRowY;
    int valuesBottom = y;
    const std::pair<wxStaticText*, wxStaticText*> rows[] = {
        {startLabel, startTimeText}, {elapsedLabel, elapsedText}, {phonesLabel, phoneCountText}};
    // Each value starts 2 pixels after its label's best width and runs to valueRight, at least 1
    // pixel wide; the next row begins 8 pixels below the value. With values 16 pixels high the
    // rows sit at y 50, 74 and 98, and valuesBottom ends at 114.
    for (const auto& [label, value] : rows) {
        const wxSize labelSize = label->GetBestSize();
        label->SetSize(kLabelX, y, labelSize.x, labelSize.y);
        const int valueX = kLabelX + labelSize.x + 2;
        const int valueHeight = value->GetBestSize().y;
        value->SetSize(valueX, y, std::max(1, valueRight - valueX), valueHeight);
        valuesBottom = y + valueHeight;
        y = valuesBottom + kRowGap;
    }
    const int runStatusBottom = valuesBottom + 20;
    // Continuing that example, the Run Status group spans y 20 to 134.
    runStatusBox->SetSize(kBoxLeft, 20, boxRight - kBoxLeft, runStatusBottom - 20);

    // Links begin 58 pixels below the Run Status group, 30 pixels under the top of the Product
    // list group placed below.
    int linkY = runStatusBottom + 58;
    int lastBottom = linkY;
    wxHyperlinkCtrl* links[1 + kOtherProductCount] = {productLink};
    std::copy(std::begin(otherLinks), std::end(otherLinks), links + 1);
    for (wxHyperlinkCtrl* link : links) {
        const wxSize size = link->GetBestSize();
        link->SetSize(kLabelX, linkY, size.x, size.y);
        lastBottom = linkY + size.y;
        linkY = lastBottom + kRowGap;
    }
    const int productTop = runStatusBottom + 28;
    productListBox->SetSize(kBoxLeft, productTop, boxRight - kBoxLeft, lastBottom + 20 - productTop);
    // Read by CDock_Monitor::GetMinSize through ContentHeight.
    contentHeight_ = lastBottom + 20 + kBoxLeft;
}

// The starting width of 250 matches the right edge Layout_ gives the groups.
CDock_Monitor::CDock_Monitor(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(250, -1), wxTAB_TRAVERSAL | wxCLIP_CHILDREN,
              "monitorPane") {
    dialog = new CDlg_Monitor(this);
    Bind(wxEVT_SIZE, &CDock_Monitor::OnSize, this);
    g_pDockMonitor = this;
}

void CDock_Monitor::OnSize(wxSizeEvent& event) {
    event.Skip();
    // Resizing the content panel raises its own size event, which lays it out again.
    if (dialog) dialog->SetSize(GetClientSize());
}

wxSize CDock_Monitor::GetMinSize() const {
    wxSize size = wxPanel::GetMinSize();
    // Only the height is raised; the width stays the panel's own minimum.
    if (dialog) size.y = std::max(size.y, dialog->ContentHeight());
    return size;
}

CDock_Monitor::~CDock_Monitor() {
    if (g_pDockMonitor == this) g_pDockMonitor = nullptr;
}

wxWindow* CreateMonitorPaneWindow(wxWindow* parent) {
    return new CDock_Monitor(parent);
}
