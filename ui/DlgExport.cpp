/*
 * Exports the phone list to a text or CSV file on a worker thread while a modal dialog shows
 * progress. The dialog and the thread share a CExportJob through a shared_ptr: the thread adds
 * status lines to its queue and the row count to its position, and a timer on the dialog polls
 * both. When the writer ends, it queues EVT_EXPORT_DONE to the job's target under targetLock. The
 * destructor clears that target, so a writer that outlives the dialog posts nothing. On success
 * the dialog sets done and the next tick ends it, while a failure gives the controls back to the
 * user.
 */
#include "ui/DlgExport.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "platform/OpenFile.h"
#include "platform/Threads.h"
#include "search/SearchController.h"
#include "ui/PageLink.h"
#include "ui/TelvApp.h"
#include "ui/TelvView.h"
#include "ui/WindowHelpers.h"
#include "ui/WxUserNotifier.h"

namespace {

// A new event type made at start-up, used only for the writer's finish report.
const wxEventTypeTag<wxThreadEvent> EVT_EXPORT_DONE(wxNewEventType());

// Each status line is cut to its first this-many bytes before it is queued.
constexpr size_t kMaxStatusBytes = 20479;
// The progress bar and the status line keep these sizes; the layout places them.
const wxSize kProgressSize(360, 18);
const wxSize kStatusSize(360, 20);

std::mutex g_observerLock;
// A test hook told of each written row. StartWriter copies it once, so a later change never
// reaches a writer that is already running.
std::function<void(int)> g_rowObserver;  // guarded by g_observerLock

// The toolkit's bar draws a thin line in the middle of the height it is given; this one fills it.
class CProgressCtrl : public wxGauge {
  public:
    CProgressCtrl(wxWindow* parent, wxWindowID id, const wxSize& size)
        : wxGauge(parent, id, 1, wxDefaultPosition, size) {
        // The inner height is the given height less a one-pixel border at top and bottom, at least
        // 1: a height of 18 gives 16px.
        const int inner = std::max(size.GetHeight() - 2 * kTroughBorder, 1);
        GTKApplyCssStyle(
            wxString::Format("progressbar trough, progressbar progress { min-height: %dpx; }", inner)
                .utf8_str());
    }

  private:
    static constexpr int kTroughBorder = 1;
};

}  // namespace

void CDlg_Export::CExportJob::PostStatus(const std::string& line) {
    STRUCT_TEXT item;
    item.text = line.substr(0, kMaxStatusBytes);
    // Called from the writer thread, and the dialog's timer drains the queue.
    statusQueue.AddTail(item);
}

void CDlg_Export::SetRowObserverForTests(std::function<void(int row)> observer) {
    std::lock_guard<std::mutex> hold(g_observerLock);
    g_rowObserver = std::move(observer);
}

CDlg_Export::CDlg_Export(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Export phone list", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "exportDialog"),
      timer_(this, kTimerId),
      job_(std::make_shared<CExportJob>()) {
    // The frame first, so that it lies below the controls it frames.
    groupBox_ = new wxStaticBox(this, ID_GROUP, wxEmptyString);
    allCheck = new wxCheckBox(this, ID_ALL, "All");
    phoneCheck = new wxCheckBox(this, ID_PHONE, "Phone");
    countryCheck = new wxCheckBox(this, ID_COUNTRY, "Country");
    urlCheck = new wxCheckBox(this, ID_URL, "Url");
    progressCtrl = new CProgressCtrl(this, ID_PROGRESS, kProgressSize);
    statusText =
        new wxStaticText(this, ID_STATUS_TEXT, "Static", wxDefaultPosition, kStatusSize, wxST_NO_AUTORESIZE);
    okButton_ = new wxButton(this, wxID_OK, "OK");
    cancelButton_ = new wxButton(this, wxID_CANCEL, "Cancel");
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);
    job_->target = this;

    Bind(wxEVT_INIT_DIALOG, &CDlg_Export::OnInitDialog, this);
    Bind(wxEVT_SIZE, &CDlg_Export::OnSize, this);
    Bind(wxEVT_BUTTON, &CDlg_Export::OnOK, this, wxID_OK);
    Bind(wxEVT_CHECKBOX, &CDlg_Export::OnAll, this, ID_ALL);
    Bind(wxEVT_TIMER, &CDlg_Export::OnTimer, this, kTimerId);
    Bind(EVT_EXPORT_DONE, &CDlg_Export::OnExportDone, this);
    Bind(wxEVT_CLOSE_WINDOW, &CDlg_Export::OnClose, this);
}

CDlg_Export::~CDlg_Export() {
    timer_.Stop();
    // This takes the same lock the writer holds while queueing its finish event, so once the
    // target is cleared, a writer that finishes later queues nothing.
    std::lock_guard<std::mutex> hold(job_->targetLock);
    job_->target = nullptr;
}

void CDlg_Export::SetSource(int exportMode) {
    mode = exportMode;
    wxNotebook* tabs = g_pTelvView ? g_pTelvView->GetTabWindow() : nullptr;
    // Only the first tab's list can be exported. Otherwise source stays null, and OnInitDialog
    // disables OK.
    if (!tabs || tabs->GetSelection() != 0) {
        ShowStyledMessageBox("System Error 0x1005", wxOK, GetParent());
        return;
    }
    source = &g_PhoneMap;
    total = source->Count();
}

void CDlg_Export::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    phoneCheck->SetValue(true);
    phoneCheck->Disable();
    // The bar counts written rows: empty until the writer starts.
    progressCtrl->SetRange(std::max(total, 1));
    progressCtrl->SetValue(0);
    statusText->SetLabel(wxString::Format("Total number of email: %d", total));
    // Without a list there is nothing OK could write.
    okButton_->Enable(source != nullptr);
    // Enter exports, Esc cancels.
    wxButton* first = source ? okButton_ : cancelButton_;
    first->SetDefault();
    first->SetFocus();
    LayoutControls();
}

void CDlg_Export::OnSize(wxSizeEvent& event) {
    event.Skip();
    LayoutControls();
}

void CDlg_Export::LayoutControls() {
    if (!allCheck || inLayout_) return;
    inLayout_ = true;
    int right = 0, bottom = 0;
    int x = 30;
    for (wxCheckBox* box : {allCheck, phoneCheck, countryCheck, urlCheck}) {
        box->SetSize(box->GetBestSize());
        PlaceControl(this, box->GetId(), x, 40, &right, &bottom, 0, 0);
        x = right + 20;
    }
    PlaceControl(this, ID_PROGRESS, 30, bottom + 20, &right, &bottom, 0, 0);
    PlaceControl(this, ID_STATUS_TEXT, 30, bottom + 20, &right, &bottom, 0, 0);
    int groupRight = 0, groupBottom = 0;
    // The frame's size is taken from the status line's right edge and bottom, not from the check
    // box row.
    PlaceControl(this, ID_GROUP, 10, 10, &groupRight, &groupBottom, right + 150, bottom + 20);
    PlaceControl(this, wxID_OK, 30, groupBottom + 25, &right, &bottom, 0, 0);
    PlaceControl(this, wxID_CANCEL, right + 15, groupBottom + 25, &right, &bottom, 0, 0);
    const wxSize size(groupRight + 20, bottom + 100);
    if (GetSize() != size) {
        SetSize(0, 0, size.GetWidth(), size.GetHeight());
        CentreOnParent();
    }
    inLayout_ = false;
}

void CDlg_Export::OnAll(wxCommandEvent&) {
    const bool all = allCheck->GetValue();
    // All ticks or clears Country and Url together. Phone was ticked and disabled in OnInitDialog.
    urlCheck->SetValue(all);
    countryCheck->SetValue(all);
}

void CDlg_Export::OnOK(wxCommandEvent&) {
    // Ignored while a writer runs or when SetSource found no list.
    if (writing_ || !source) return;
    wxString extension;
    if (mode == 0)
        extension = "txt";
    else if (mode == 1)
        extension = "csv";
    else {
        ShowStyledMessageBox("File type error!", wxOK, this);
        return;
    }
    wxString chosen, fileName;
    // A cancelled save box leaves the dialog as it was.
    if (!AskSaveFileName(extension, &chosen, &fileName)) return;
    path = chosen;
    StartWriter();
}

void CDlg_Export::StartWriter() {
    STRUCT_EXPORT_REQUEST request;
    request.mode = mode;
    request.country = countryCheck->GetValue();
    request.url = urlCheck->GetValue();
    request.path = path.utf8_string();
    request.total = total;

    // Nothing may close this dialog or start a second writer until the writer has reported.
    writing_ = true;
    for (wxWindow* control :
         std::initializer_list<wxWindow*>{okButton_, cancelButton_, allCheck, countryCheck, urlCheck})
        control->Disable();
    timer_.Start(kTimerMs);

    std::function<void(int)> observer;
    {
        std::lock_guard<std::mutex> hold(g_observerLock);
        observer = g_rowObserver;
    }
    // The thread holds its own reference to the job, which keeps the queue and position alive even
    // after the dialog is destroyed.
    std::shared_ptr<CExportJob> job = job_;
    CPhoneList* list = source;
    const bool started = platform::StartThread("export", [job, list, request, observer] {
        bool written = false;
        // Any exception from the writer counts as a failed export.
        try {
            written = CExportWriter::Write(
                request, [list](const CPhoneList::Visitor& visit) { list->Snapshot(visit); }, [&job](const std::string& line) { job->PostStatus(line); },
                [&job, &observer](int row) {
                    job->position = row;
                    if (observer) observer(row);
                });
        } catch (...) {
            written = false;
        }
        // The finish event is queued only while a dialog is still there to receive it. Its int is
        // 1 on success and 0 otherwise.
        std::lock_guard<std::mutex> hold(job->targetLock);
        if (job->target) {
            auto* event = new wxThreadEvent(EVT_EXPORT_DONE);
            event->SetInt(written ? 1 : 0);
            wxQueueEvent(job->target, event);
        }
    });
    // No writer will ever report: the failure is said now and the dialog is the user's again.
    if (!started) ReportFailure();
}

void CDlg_Export::ReportFailure() {
    ShowStyledMessageBox(kExportFailedText, wxOK, this);
    // The user may pick another place, or cancel; the old file, if any, is as it was.
    writing_ = false;
    timer_.Stop();
    // Lines left by the failed writer are dropped, so none of them shows after the reset.
    job_->statusQueue.RemoveAll();
    job_->position = 1;
    progressCtrl->SetValue(0);
    statusText->SetLabel(wxString::Format("Total number of email: %d", total));
    for (wxWindow* control :
         std::initializer_list<wxWindow*>{okButton_, cancelButton_, allCheck, countryCheck, urlCheck})
        control->Enable();
    okButton_->SetFocus();
}

void CDlg_Export::OnTimer(wxTimerEvent&) {
    // done is set by OnExportDone after the user has answered. The modal loop ends on this tick,
    // always with wxID_CANCEL.
    if (done) {
        done = false;
        timer_.Stop();
        job_->statusQueue.RemoveAll();
        EndModal(wxID_CANCEL);
        return;
    }
    STRUCT_TEXT newest;
    bool found = false;
    {
        // One hold over both steps, so a line queued in between is not lost unseen.
        CAutoLock hold(job_->statusQueue.lock);
        // Only the newest line is shown, and older ones in the queue are dropped.
        found = job_->statusQueue.PopBack(&newest);
        job_->statusQueue.RemoveAll();
    }
    if (found) statusText->SetLabel(wxString::FromUTF8(newest.text));
    // Clamped so that a row count above the range is never given to the bar.
    progressCtrl->SetValue(std::min(job_->position.load(), progressCtrl->GetRange()));
}

void CDlg_Export::OnExportDone(wxThreadEvent& event) {
    // Any int other than 1 means the writer failed or threw.
    if (event.GetInt() != 1) {
        ReportFailure();
        return;
    }
    const int answer = ShowPlainMessageBox(kExportCompletedText, "Message", wxYES_NO, this);
    // A box closed because the program is ending is no answer.
    const CTelvApp* app = GetTelvApp();
    // The file opens on any answer except No, unless the application is quitting.
    if (answer != wxNO && !(app && app->IsQuitRequested())) platform::OpenLocalFile(path.utf8_string());
    // The timer, which is still running, ends the dialog at its next tick.
    done = true;
}

void CDlg_Export::OnClose(wxCloseEvent& event) {
    // While writing, a close that can be refused is refused, and one that cannot be refused goes
    // ahead.
    if (writing_ && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void ShowExportDialog(wxWindow* parent, int mode) {
    CDlg_Export dialog(parent);
    dialog.SetSource(mode);
    dialog.ShowModal();
}
