#pragma once
// Drives one run of the real program from outside its process, as a user would: real clicks and
// keys (XTest), windows found by their titles, screenshots, and the files on disk for results.
// Every wait is a poll with a deadline.
#include <sys/types.h>
#include <wx/gdicmn.h>

#include <string>
#include <vector>

#include "tests/ui/GuiHarness.h"

namespace acceptance {

// Where the controls are, relative to the main window's top-left corner on the 1280x1024 screen
// (the window always has the same size and place there).
namespace where {
inline const wxPoint kExportTxtButton{181, 66};
inline const wxPoint kExportCsvButton{181, 86};
inline const wxPoint kKeywordBox{280, 182};
inline const wxPoint kExtractButton{615, 182};
inline const wxPoint kStopButton{700, 182};
inline const wxPoint kClearButton{787, 182};
// The phone column of the grid's first row; rows are kRowStep apart.
inline const wxPoint kFirstRowPhone{120, 238};
inline constexpr int kRowStep = 20;
// The grid's rows and the monitor pane's "Phones:" line.
inline const wxRect kGridRows{60, 228, 600, 200};
inline const wxRect kMonitorPhones{850, 244, 150, 18};
// An empty stretch of the ribbon's tab row: it shows the theme's colour.
inline const wxRect kRibbonTabs{400, 5, 300, 15};
// In the export dialog: the "All" box and the OK button, relative to the dialog.
inline const wxPoint kExportAllBox{38, 48};
inline const wxPoint kExportOkButton{72, 200};
// In the theme dialog, relative to the dialog.
inline const wxPoint kThemeBlueRadio{40, 78};
inline const wxPoint kThemeBlackRadio{40, 110};
inline const wxPoint kThemeGrayRadio{40, 142};
inline const wxPoint kThemeWhiteRadio{40, 174};
inline const wxPoint kThemeOkButton{72, 236};
// The "UI Style" tab, and the part of it inside its border.
inline const wxPoint kUIStyleTab{141, 14};
inline const wxRect kUIStyleTabInside{96, 6, 90, 16};
inline const wxPoint kAboutButton{327, 80};
// The two export buttons of the ribbon.
inline const wxRect kExportButtons{97, 55, 150, 42};
}  // namespace where

inline constexpr const char* kMainTitle = "Telvanis 5.1.1.7";
inline constexpr const char* kCompletedText = "The web search session is completed!";

class ProgramRun {
  public:
    // `caseName` names the screenshots ("acceptance-<case>-<step>.png"); `home` is the run's HOME.
    ProgramRun(std::string caseName, std::string home);

    bool Start(const guitest::SettingsValues& settings);
    // Starts with the settings file an earlier run left behind.
    bool StartAgain();
    // Later starts go through this command, which runs the program as its last argument (prlimit
    // with its options and "--", say); empty starts the program itself.
    void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }
    // Later starts add these to the program's environment ("NAME=value"), over what is there.
    void SetEnvironment(std::vector<std::string> environment) { environment_ = std::move(environment); }
    pid_t Pid() const { return program_.Pid(); }
    // Waits for the main window and gives it the focus (unless `focus` is false: a window manager
    // does that); false on a time-out.
    bool WaitForMainWindow(int timeoutMs = guitest::kHangMs, bool focus = true);

    bool Click(const wxPoint& inMainWindow, const std::string& modifier = "");
    wxRect OnScreen(const wxRect& inMainWindow) const {
        return wxRect(main_.rect.GetPosition() + inMainWindow.GetPosition(), inMainWindow.GetSize());
    }
    // Replaces the keyword box's text.
    bool TypeKeywords(const std::string& text);
    std::string Shot(const std::string& step);

    // A mapped top-level window with this title other than the main window.
    bool WaitForWindow(const std::string& title, guitest::XWindowInfo* out, int timeoutMs = guitest::kHangMs);
    bool WaitForWindowGone(const std::string& title, int timeoutMs = guitest::kHangMs);
    // Lines the message boxes wrote so far.
    std::vector<std::string> Messages() const;
    bool Said(const std::string& text) const;
    // Waits until a box said `text` (its `count`-th time) and answers that box with `key`.
    bool AnswerBox(const std::string& text, const std::string& key, int count = 1, int timeoutMs = 60000);

    // Runs an export through the ribbon, the export dialog (OK clicked, or Enter pressed when
    // `byKeys`) and the save dialog, answering "No" to opening the file; true when the file was
    // written.
    bool Export(bool csv, bool allColumns, const std::string& path, bool byKeys = false);
    // The same up to the save dialog's end; `dialog` gets the export dialog, which is still open.
    bool StartExport(bool csv, bool allColumns, const std::string& path, bool byKeys,
                     guitest::XWindowInfo* dialog);

    // Clicks the "UI Style" tab until its menu is open.
    bool OpenStyleMenu();
    // The title of the last box AnswerBox answered, just before the answer.
    const std::string& LastBoxTitle() const { return lastBoxTitle_; }

    // Asks the main window to close; the exit code and how long the end took. `hiddenMs`, when
    // given, receives how long the main window stayed on screen (-1 when it never went before the end).
    bool CloseAndWait(int timeoutMs, int* exitCode, long* tookMs, long* hiddenMs = nullptr);

    // Waits for the end the program was asked for some other way; its exit code as SignalAndWait
    // gives it.
    bool WaitForEnd(int timeoutMs, int* exitCode);

    // Sends `signal` to the program and waits for its end: the exit code (128 + signal when a
    // signal ended it) and how long the end took from the signal.
    bool SignalAndWait(int signal, int timeoutMs, int* exitCode, long* tookMs);
    bool Signal(int signal);
    // Asks the main window to close (its close button) and returns at once.
    bool RequestClose();
    bool Running() { return program_.Running(); }
    // Whether the main window is on screen.
    bool MainWindowShown() const;

    std::string ErrorOutput() const { return program_.ErrorOutput(); }
    std::string MessageLogPath() const { return home_ + "/messages.log"; }
    // Where the page log's lines go ([UI] pageLog): that box lies below the visible area.
    std::string PageLogPath() const { return home_ + "/page.log"; }
    std::string PageLog() const;
    // Files the desktop was asked to open (a stand-in opener records them), and the stand-in's own
    // /proc status at its last start ("" before one).
    std::string OpenedFiles() const;
    std::string OpenerStatus() const;

    // Clicks at a screen point until a window with `title` appears, at most a few times.
    bool ClickUntilWindow(const wxPoint& onScreen, const std::string& title, guitest::XWindowInfo* out);

  private:
    std::string case_;
    std::string home_;
    std::vector<std::string> launcher_;
    std::vector<std::string> environment_;
    guitest::ChildProcess program_;
    guitest::XWindowInfo main_;
    std::string lastBoxTitle_;
};

// A drop-down menu of the program is on screen.
bool MenuOpen();

// A screen area as its pixels, to tell whether it changed between two screenshots.
std::string AreaPixels(const std::string& shot, const wxRect& area);

}  // namespace acceptance
