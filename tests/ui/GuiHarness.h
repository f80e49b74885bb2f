#pragma once
// The GUI test harness: every GUI test runs in its own process on its own Xvfb screen, with a
// temporary HOME; message boxes are recorded and answered; input is real (XTest); waits are polls
// with a deadline; screenshots are taken from outside the process.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <wx/evtloop.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestNet.h"

class CMainFrame;
class wxWindow;

namespace guitest {

// The deadline of a wait for what the program or the desktop does: it only cuts a true hang.
using testkit::kHangMs;

inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 1024;

// Once per process: starts a private Xvfb (screen kScreenWidth x kScreenHeight x 24) and points
// DISPLAY at it, and sets HOME to a new temporary folder with LANG=C.UTF-8, NO_AT_BRIDGE=1 and the
// desktop services switched off. Both go when the process ends. False with `error` set on failure.
bool PrepareGuiProcess(std::string* error);
std::string TempHome();
std::string Display();

// Writes the program's settings file below the temporary HOME (section -> key -> value).
using SettingsValues = std::map<std::string, std::map<std::string, std::string>>;
bool WriteSettingsFile(const SettingsValues& values);
std::string SettingsFilePath();
// The same for a program started with HOME=`home`.
bool WriteSettingsFileAt(const std::string& path, const SettingsValues& values);
std::string SettingsFilePathFor(const std::string& home);
// A new empty folder below the temporary HOME, for one program run.
std::string MakeRunHome(const std::string& name);

// <build>/test-artifacts, created on demand.
std::string ArtifactDir();
// Screenshot of the whole screen, taken by ImageMagick's import from outside the process, saved
// as <artifacts>/<name>.png. Returns the path, "" on failure.
std::string TakeScreenshot(const std::string& name);
// A screenshot file as an image; false when it cannot be read.
bool LoadScreenshot(const std::string& pngPath, wxImage* out);
// The colour of a screen pixel in a screenshot; false when the file or the point is bad.
bool ReadPixel(const wxImage& shot, int x, int y, wxColour* out);
bool ReadPixel(const std::string& pngPath, int x, int y, wxColour* out);

// Top-level X windows, found from outside the process.
struct XWindowInfo {
    unsigned long id = 0;
    std::string title;     // _NET_WM_NAME, else WM_NAME
    std::string resName;   // WM_CLASS, first part
    std::string resClass;  // WM_CLASS, second part
    wxRect rect;           // in root coordinates
    bool mapped = false;
};
std::vector<XWindowInfo> ListTopLevelWindows();
bool FindWindowByTitle(const std::string& title, XWindowInfo* out);
// Asks a window to close the way a window manager does (WM_DELETE_WINDOW).
bool SendCloseRequest(unsigned long windowId);
// Whether a window manager runs on the display (it has set _NET_SUPPORTING_WM_CHECK).
bool WindowManagerRunning();
// Gives a window the keyboard focus (there is no window manager to do it).
bool FocusWindow(unsigned long windowId);
// Real key presses from outside the process (XTest): text, then named keys such as "Tab".
bool TypeIntoFocus(const std::string& text);
bool PressNamedKey(const std::string& keysym);
// A real click of the left button at a screen point (XTest), with a modifier key such as "shift"
// held during the click when `modifier` is set.
bool ClickScreenPoint(const wxPoint& point, const std::string& modifier = "");

// Polls `done` until it holds or `timeoutMs` real milliseconds pass. With `pumpEvents` the wx
// events of this process are handled between polls (in-process tests), otherwise it sleeps briefly.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, bool pumpEvents = true);
// Handles pending events for about `ms` real milliseconds (lets a redraw or a layout settle).
void PumpEvents(int ms);

// A child process: the program under test.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `path` with `args` in the current environment plus `extraEnv` ("NAME=value").
    bool Start(const std::string& path, const std::vector<std::string>& args = {},
               const std::vector<std::string>& extraEnv = {});
    // Waits for the end at most `timeoutMs`; true when it ended, with its exit code (128+signal
    // for a signal).
    bool Wait(int timeoutMs, int* exitCode);
    bool Running();
    pid_t Pid() const { return pid_; }
    // Its standard error, collected in a file.
    std::string ErrorOutput() const;

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string errPath_;
};

// Records every modal dialog (message boxes included) and answers it without showing it; after
// ShowOtherDialogs only message boxes are, and every other dialog is shown for real.
class MessageBoxRecorder : public wxModalDialogHook {
public:
    struct Box {
        std::string caption;
        std::string text;
        std::vector<std::string> buttons;  // "OK", "Cancel", "Yes", "No"
    };
    MessageBoxRecorder();
    ~MessageBoxRecorder() override;

    // The answer to the next boxes (wxID_OK, wxID_YES, ...); wxID_OK, or the first button, when unset.
    void SetAnswer(int answer) { answer_ = answer; }
    const std::vector<Box>& Boxes() const { return boxes_; }
    int CountWithText(const std::string& text) const;
    // Dialogs other than message boxes are then shown; `onShow` runs just before each (tests start
    // their scripted input there).
    void ShowOtherDialogs(std::function<void(wxDialog*)> onShow = {}) {
        showOthers_ = true;
        onShow_ = std::move(onShow);
    }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::vector<Box> boxes_;
    int answer_ = 0;
    bool showOthers_ = false;
    std::function<void(wxDialog*)> onShow_;
};

// Base fixture of in-process GUI tests: the environment above, then the real application object
// started as the program starts it (its whole start-up runs), a message box recorder, and the
// orderly end at tear-down. A test that is not the first GUI test of its process is run again in
// a process of its own.
class InProcessGuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings written before start-up; by default the vendor service is a refused loopback port
    // and a colour theme is kept from an earlier run, so no theme dialog comes up at the first tick.
    virtual std::map<std::string, std::map<std::string, std::string>> StartupSettings();
    // Runs before start-up (after the environment is prepared): tests tune configuration here.
    virtual void BeforeStartup() {}

    // Closes the main window as a user would and waits until the main loop's end; true when it went.
    bool CloseMainWindow(int timeoutMs = 5000);

    // Real input.
    void ClickAt(const wxPoint& screenPoint);
    void ClickRect(const wxRect& screenRect);
    void TypeText(const std::string& text);
    void PressKey(int keyCode, int modifiers = 0);

    MessageBoxRecorder boxes;
    bool started = false;
    bool delegated = false;

private:
    bool RunInOwnProcess();
    bool closed_ = false;
    std::unique_ptr<wxEventLoopBase> eventLoop_;
    int refusedPort_ = 0;
};

// In-process tests of the main window: the start-up has run to the frame's first tick and the
// search threads are up. Searches end when the test says so (the watchdog's period is ten minutes).
class MainWindowTest : public InProcessGuiTest {
  protected:
    void BeforeStartup() override;
    void SetUp() override;
    void TearDown() override;

    // A real click on a ribbon command.
    void ClickCommand(int commandId);
    void ClickWindow(wxWindow* window);

    CMainFrame* frame = nullptr;
};

// Counts wx assertion failures in this process (they are logged, never shown).
int AssertFailureCount();

}  // namespace guitest
