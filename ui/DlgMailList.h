#pragma once
// The phone list page, the one tab of the view: keywords, Extract / Stop / Clear, the phone grid and
// the log box. It is the receiving end of the search: on its one-second timer it moves the numbers
// and log lines that the workers queued (g_pDlgMailList) onto the screen.
#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ui/PageLink.h"

class wxButton;
class wxCheckBox;
class CBCGPGridCtrlEmailWeb;
struct STRUCT_PHONE_ADD;
struct STRUCT_PRINT;

// Control ids of the page.
enum MailListControlId : int {
    IDC_PHONE_GRID = 1,
    IDC_KEYWORDS = 1004,
    IDC_CLEAR = 1006,
    IDC_LOG = 1007,
    IDC_EXTRACT = 1008,
    IDC_STOP = 1009,
    IDC_AUTO_SCROLL = 1041,
};

class CDlg_Mail_List : public wxPanel, public IPhoneListPage {
public:
    explicit CDlg_Mail_List(wxWindow* parent);
    ~CDlg_Mail_List() override;

    // IPhoneListPage
    wxWindow* GetWindow() override { return this; }
    std::vector<wxWindow*> KeyboardOrder() const override;
    wxWindow* TakesOverFrom(wxWindow* disabled) const override;
    wxSize MinimumSize() const override;
    void OnExtract() override;
    void OnStop() override;
    void ClearLogBox() override;

    void OnClear();

    // Timer 0's work, callable directly (tests, benchmarks).
    void FlushLog();
    void FlushPhones();

    CBCGPGridCtrlEmailWeb* Grid() const { return grid; }
    wxTextCtrl* KeywordEdit() const { return keywordEdit; }
    wxTextCtrl* LogCtrl() const { return logCtrl; }
    wxButton* ExtractButton() const { return extractButton; }
    wxButton* StopButton() const { return stopButton; }
    wxButton* ClearButton() const { return clearButton; }
    wxCheckBox* AutoScrollCheck() const { return autoScrollCheck; }

    static constexpr int kFlushTimerId = 0;
    static constexpr int kScrollTimerId = 1;
    static constexpr int kTimerMs = 1000;
    static constexpr int kLogLinesPerTick = 30;
    static constexpr int kLogMaxLines = 2000;
    // The keyword box stays at least this wide, and the grid shows its header and this many rows.
    static constexpr int kMinKeywordWidth = 160;
    static constexpr int kMinGridRows = 3;

  private:
    void InitDialog_();
    void InitGrid();
    void OnSize(wxSizeEvent& event);
    void OnTimer(wxTimerEvent& event);
    void AppendLogText(const STRUCT_PRINT& line);
    // Lists the number (normalised) and adds its row; false (and no row) when it is listed already.
    bool AddPhoneRow(STRUCT_PHONE_ADD record);
    // The list reached its byte bound: the search stops as Stop would, with a line and a box.
    void OnListFull();
    void UpdateMembersFromControls();

    CBCGPGridCtrlEmailWeb* grid = nullptr;
    std::vector<wxBitmap> flagImages;
    wxTextAttr logFormat;
    wxTextCtrl* logCtrl = nullptr;
    wxCheckBox* autoScrollCheck = nullptr;
    bool autoScroll = true;
    wxButton* extractButton = nullptr;
    wxButton* stopButton = nullptr;
    wxButton* clearButton = nullptr;
    wxTextCtrl* keywordEdit = nullptr;
    wxString keywords = "Wholesale";
    wxTimer flushTimer;
    wxTimer scrollTimer;
};

// What the page says when the phone list reaches its byte bound `bound`: the log line, and the box
// (naming the settings file at `settingsPath`).
std::string PhoneListFullLogLine(size_t bound);
std::string PhoneListFullText(size_t bound, const std::string& settingsPath);

// The flag strip cut into 16 x 16 bitmaps with white transparent; empty when it cannot be read.
std::vector<wxBitmap> LoadFlagImages();
