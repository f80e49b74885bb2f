#pragma once
// "Export phone list": the columns besides the number, the progress of the writer and its status
// line. The writer runs on its own thread with a snapshot of the dialog's choices; it reaches the
// dialog only through a shared job and one queued event, and the dialog cannot be closed or
// restarted while it runs. An export that fails (the file cannot be written, or the system refuses
// the writer's thread) says so, keeps any old file, and gives the dialog back as it was before OK.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/SyncContainers.h"
#include "ui/ExportWriter.h"

class wxButton;
class wxCheckBox;
class wxGauge;
class wxStaticBox;
class wxStaticText;
class wxThreadEvent;

// One status line from the writer (UTF-8, at most 20479 bytes).
struct STRUCT_TEXT {
    std::string text;
};

inline constexpr const char* kExportCompletedText =
    "Exporting is completed. Do you want to open the file now?";
inline constexpr const char* kExportFailedText = "Failed to create the selected file!";

class CDlg_Export : public wxDialog {
  public:
    enum ControlId : int {
        ID_STATUS_TEXT = 1002,
        ID_ALL = 1017,
        ID_PHONE = 1018,
        ID_PROGRESS = 1019,
        ID_GROUP = 1022,
        ID_URL = 1043,
        ID_COUNTRY = 1044,
    };
    static constexpr int kTimerId = 0;
    static constexpr int kTimerMs = 300;

    explicit CDlg_Export(wxWindow* parent);
    ~CDlg_Export() override;

    // Stores the mode (0: text file, 1: CSV file) and binds the phone list, counting it. Without
    // the view's first tab active it says "System Error 0x1005" and binds nothing: the dialog can
    // then only be cancelled.
    void SetSource(int mode);
    bool HasSource() const { return source != nullptr; }
    bool IsWriting() const { return writing_; }

    // What the writer shares with the dialog; it outlives the dialog while the writer runs.
    struct CExportJob {
        void PostStatus(const std::string& line);

        CSyncList<STRUCT_TEXT> statusQueue;
        std::atomic<int> position{1};
        std::mutex targetLock;
        wxEvtHandler* target = nullptr;  // guarded by targetLock; null once the dialog is gone
    };

    // Tests watch the writer row by row (called on the writer's thread).
    static void SetRowObserverForTests(std::function<void(int row)> observer);

  private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnAll(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnExportDone(wxThreadEvent& event);
    void OnClose(wxCloseEvent& event);
    void LayoutControls();
    void StartWriter();
    // Says the export failed and gives the dialog back to the user, as it was before OK.
    void ReportFailure();

    CPhoneList* source = nullptr;
    wxString path;
    int mode = 0;
    int total = 1;
    bool done = false;
    bool writing_ = false;
    bool inLayout_ = false;

    wxGauge* progressCtrl = nullptr;
    wxCheckBox* allCheck = nullptr;
    wxCheckBox* phoneCheck = nullptr;
    wxCheckBox* urlCheck = nullptr;
    wxStaticText* statusText = nullptr;
    wxCheckBox* countryCheck = nullptr;
    wxStaticBox* groupBox_ = nullptr;
    wxButton* okButton_ = nullptr;
    wxButton* cancelButton_ = nullptr;
    wxTimer timer_;
    std::shared_ptr<CExportJob> job_;
};
