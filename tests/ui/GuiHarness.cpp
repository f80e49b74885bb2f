/*
 * Harness for GUI tests. On first use it creates a private temporary HOME and starts an Xvfb
 * display that only this process uses, then points the environment at both; an atexit handler
 * undoes this. Xlib helpers list client windows, send close requests and focus windows. External
 * tools (xdotool, import) run through ChildProcess to type, click and take screenshots.
 * InProcessGuiTest starts the real application in the test process, since wx can start only once
 * per process. It sends every later GUI test to a fresh copy of the test binary filtered to that
 * one test, and MainWindowTest adds waits for the main frame and the search threads.
 */
#include "tests/ui/GuiHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "foundation/Settings.h"
#include "platform/Process.h"
#include "search/ProductInfo.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "tests/support/TestNet.h"
#include "ui/MainFrame.h"
#include "ui/TelvApp.h"

// ChildProcess::Start copies the environment from environ when it builds the child's environment.
extern char** environ;

namespace guitest {
namespace {

// Process-wide state set by PrepareGuiProcess and cleared by Cleanup. g_display has the form ":N".
std::string g_home;
std::string g_display;
pid_t g_xvfbPid = -1;
// Incremented by CountingAssertHandler and read through AssertFailureCount, which TearDown expects
// to be zero.
std::atomic<int> g_assertFailures{0};

// Registered with atexit. It stops Xvfb and reaps it before removing the temporary HOME.
void Cleanup() {
    if (g_xvfbPid > 0) {
        ::kill(g_xvfbPid, SIGTERM);
        ::waitpid(g_xvfbPid, nullptr, 0);
        g_xvfbPid = -1;
    }
    if (!g_home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_home, ignored);
    }
}

// Starts Xvfb on display `number`; it writes the number to the pipe once it accepts connections,
// and dies with this process. False when it ends before that (the display is taken).
bool StartXvfbOn(int number, std::string* error) {
    const char* xvfb = "/usr/bin/Xvfb";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    // For example, "1280x1024x24" when the screen constants are 1280 and 1024: width, height and a
    // 24-bit depth.
    const std::string geometry = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    // "-displayfd 3" makes Xvfb write its display number to descriptor 3, which is the pipe's
    // write end after the dup2 below. "-nolisten tcp" keeps the display to local sockets.
    // "-noreset" keeps the server from resetting when its last client disconnects.
    std::vector<std::string> args = {xvfb,     ":" + std::to_string(number), "-displayfd", "3", "-screen", "0",
                                     geometry, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The parent's pid is taken before fork. If the parent died before PR_SET_PDEATHSIG took
    // effect, the child sees a different parent and exits at once.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
        // Xvfb's own output is sent to /dev/null so it stays out of the test log.
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execv(xvfb, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The write end is already closed in this process, so the pipe reports end of file as soon as
    // Xvfb's copy closes.
    if (pid < 0) {
        ::close(fds[0]);
        *error = "fork failed";
        return false;
    }
    std::string reported;
    // Characters are read one at a time for up to 20 s, until a newline, end of file or an error.
    // If Xvfb exits early, read returns 0 and `reported` does not match.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        reported += c;
    }
    ::close(fds[0]);
    // Only the exact number that was requested counts as success. Anything else stops and reaps
    // the child.
    if (reported != std::to_string(number)) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    g_xvfbPid = pid;
    g_display = ":" + reported;
    return true;
}

// Xvfb's own choice of a free display races with other servers starting at the same moment (the
// socket is replaced before the lock is taken), so parallel tests pick numbers under a lock file
// of their own that this process holds while it lives.
bool StartXvfb(std::string* error) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        *error = "Xvfb is not installed (package xvfb)";
        return false;
    }
    // The starting point spreads parallel processes across numbers 100 to 599. For example, pid
    // 12345 gives 12345 % 500 = 345, so the first try is 445.
    const int first = 100 + static_cast<int>(::getpid() % 500);
    for (int i = 0; i < 300; ++i) {
        // The number wraps within 100 to 899. With first = 445, the last of the 300 tries is 100 +
        // (345 + 299) % 800 = 744.
        const int number = 100 + (first - 100 + i) % 800;
        const std::string lockPath = "/tmp/telv-gui-display-" + std::to_string(number) + ".lock";
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        // LOCK_NB makes a lock held by another test process fail at once, and the loop moves to
        // the next number.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // An existing X lock file means some X server already claims that display, so it is
        // skipped.
        const std::string xLock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (::access(xLock.c_str(), F_OK) != 0 && StartXvfbOn(number, error)) return true;  // fd stays open: held
        ::close(fd);
    }
    // A specific error from StartXvfbOn, such as "pipe failed", is kept over the generic message.
    if (error->empty()) *error = "no free display for Xvfb";
    return false;
}

// The "run" subfolder is created with mode 0700 and becomes XDG_RUNTIME_DIR in SetEnvironment.
bool MakeTempHome(std::string* error) {
    char pattern[] = "/tmp/telv-gui-XXXXXX";
    if (!::mkdtemp(pattern)) {
        *error = "mkdtemp failed";
        return false;
    }
    g_home = pattern;
    ::mkdir((g_home + "/run").c_str(), 0700);
    return true;
}

// Points the toolkit at the private display and HOME. It removes variables that would lead to the
// user's session, locale, config folders or bus. It then sets fixed values for locale, backend,
// settings store and theme, so that runs do not depend on the user's desktop.
void SetEnvironment() {
    ::setenv("DISPLAY", g_display.c_str(), 1);
    ::setenv("HOME", g_home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_home + "/run").c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS",
                             "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "XAUTHORITY",
                             "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"})
        ::unsetenv(name);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GTK_A11Y", "none", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("GTK_THEME", "Adwaita", 1);
    testkit::ClearProxyEnvironment();
}

// Replaces wx's assertion handling: it counts the failure and logs it to stderr, and the test
// keeps running.
void CountingAssertHandler(const wxString& file, int line, const wxString& func, const wxString& cond,
                           const wxString& msg) {
    ++g_assertFailures;
    std::fprintf(stderr, "wx assertion failed: %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()),
                 line, static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
}

// The length argument of 4096 is in 32-bit units. Only 8-bit data is kept, and `items` is then the
// byte count. A missing property, a type mismatch or another format gives "".
std::string WindowProperty(::Display* dpy, Window w, const char* name, Atom type) {
    Atom prop = XInternAtom(dpy, name, False);
    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(dpy, w, prop, 0, 4096, False, type, &actual, &format, &items, &after, &data) ==
            Success &&
        data) {
        if (format == 8) value.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return value;
}

// OpenDisplay installs this for the whole process in place of Xlib's default handler, which would
// end the process on an error.
int IgnoreXErrors(::Display*, XErrorEvent*) {
    return 0;  // windows may vanish while we walk the tree
}

struct DisplayCloser {
    void operator()(::Display* d) const {
        if (d) XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<::Display, DisplayCloser>;

// An empty g_display passes nullptr, so Xlib falls back to $DISPLAY.
DisplayPtr OpenDisplay() {
    XSetErrorHandler(IgnoreXErrors);
    return DisplayPtr(XOpenDisplay(g_display.empty() ? nullptr : g_display.c_str()));
}

// Depth-first walk from `w`. The first window on each branch that has WM_CLASS is recorded.
// Windows without it, such as the root or window-manager frames, are searched through their
// children. The title prefers the UTF-8 _NET_WM_NAME over WM_NAME. The rectangle is translated to
// root coordinates, and a window counts as mapped only when it is IsViewable.
void Collect(::Display* dpy, Window w, std::vector<XWindowInfo>* out) {
    XClassHint hint{};
    if (XGetClassHint(dpy, w, &hint)) {
        XWindowInfo info;
        info.id = w;
        info.resName = hint.res_name ? hint.res_name : "";
        info.resClass = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        info.title = WindowProperty(dpy, w, "_NET_WM_NAME", XInternAtom(dpy, "UTF8_STRING", False));
        if (info.title.empty()) info.title = WindowProperty(dpy, w, "WM_NAME", XA_STRING);
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(dpy, w, &attrs)) {
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
            info.rect = wxRect(x, y, attrs.width, attrs.height);
            info.mapped = attrs.map_state == IsViewable;
        }
        out->push_back(info);
        return;  // a client window: its children are the toolkit's own
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) Collect(dpy, children[i], out);
    if (children) XFree(children);
}

std::string ProgramSettingsPath() {
    return GetSettingsFilePath(g_ProductInfo.productId);
}

}  // namespace

// Only the first call does the work. Every later call returns that call's result and error text
// again. Cleanup is registered before anything is created, so a start that fails part way is still
// undone at exit.
bool PrepareGuiProcess(std::string* error) {
    static bool prepared = false;
    static std::string firstError;
    if (prepared) {
        *error = firstError;
        return firstError.empty();
    }
    prepared = true;
    std::atexit(Cleanup);
    if (!MakeTempHome(&firstError) || !StartXvfb(&firstError)) {
        *error = firstError;
        return false;
    }
    SetEnvironment();
    return true;
}

std::string TempHome() {
    return g_home;
}

std::string Display() {
    return g_display;
}

std::string SettingsFilePath() {
    return ProgramSettingsPath();
}

bool WriteSettingsFile(const SettingsValues& values) {
    return WriteSettingsFileAt(ProgramSettingsPath(), values);
}

// Builds the path from `home` directly, for runs whose HOME differs from the process's own.
std::string SettingsFilePathFor(const std::string& home) {
    return home + "/.config/Holvenbay/app-" + std::to_string(g_ProductInfo.productId) + "-6.ini";
}

// Creates the folder under the temporary HOME if needed and returns its path. Errors are ignored.
std::string MakeRunHome(const std::string& name) {
    const std::string dir = g_home + "/" + name;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

// symlink_status does not follow links, so only an actual regular file is removed. Writing stops
// at the first key SetString rejects.
bool WriteSettingsFileAt(const std::string& path, const SettingsValues& values) {
    // The file holds these values alone: a save would merge them into what an earlier run left.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
        std::filesystem::remove(path, ignored);
    CSettingsFile file;
    file.SetPath(path);
    for (const auto& [section, keys] : values)
        for (const auto& [key, value] : keys)
            if (!file.SetString(section, key, value)) return false;
    return file.Save();
}

std::string ArtifactDir() {
    const std::string dir = std::string(TELV_TEST_BINARY_DIR) + "/test-artifacts";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

// Captures the whole root window of the test display with import, waiting up to 20 s. It returns
// "" when the tool cannot start, times out or exits nonzero.
std::string TakeScreenshot(const std::string& name) {
    const std::string path = ArtifactDir() + "/" + name + ".png";
    ChildProcess import;
    if (!import.Start("/usr/bin/import", {"-display", g_display, "-window", "root", path})) return "";
    int code = -1;
    if (!import.Wait(20000, &code) || code != 0) return "";
    return path;
}

// The PNG handler is added only if none is registered yet, so repeated calls do not add
// duplicates.
bool LoadScreenshot(const std::string& pngPath, wxImage* out) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    return out->LoadFile(wxString::FromUTF8(pngPath), wxBITMAP_TYPE_PNG) && out->IsOk();
}

// Coordinates outside the image, or an image that is not valid, give false and leave `out`
// unchanged.
bool ReadPixel(const wxImage& shot, int x, int y, wxColour* out) {
    if (!shot.IsOk() || x < 0 || y < 0 || x >= shot.GetWidth() || y >= shot.GetHeight()) return false;
    *out = wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
    return true;
}

bool ReadPixel(const std::string& pngPath, int x, int y, wxColour* out) {
    wxImage image;
    return LoadScreenshot(pngPath, &image) && ReadPixel(image, x, y, out);
}

// Opens a fresh connection for each call, so the list reflects the display at that moment.
std::vector<XWindowInfo> ListTopLevelWindows() {
    std::vector<XWindowInfo> windows;
    DisplayPtr dpy = OpenDisplay();
    if (!dpy) return windows;
    Collect(dpy.get(), DefaultRootWindow(dpy.get()), &windows);
    return windows;
}

// Returns the first mapped window whose title matches exactly. Unmapped windows with the same
// title are passed over.
bool FindWindowByTitle(const std::string& title, XWindowInfo* out) {
    for (const XWindowInfo& w : ListTopLevelWindows())
        if (w.title == title && w.mapped) {
            *out = w;
            return true;
        }
    return false;
}

// Sends the WM_DELETE_WINDOW protocol message, the same request a window manager sends when its
// close button is used. XSync makes sure the event reaches the server before the connection
// closes.
bool SendCloseRequest(unsigned long windowId) {
    DisplayPtr dpy = OpenDisplay();
    if (!dpy) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom(dpy.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(dpy.get(), windowId, False, NoEventMask, &event) != 0;
    XSync(dpy.get(), False);
    return sent;
}

// Passing True for only_if_exists gives None when no client has created the atom, which means no
// window manager announced itself. Otherwise the root window must hold exactly one window id in
// that property.
bool WindowManagerRunning() {
    DisplayPtr dpy = OpenDisplay();
    if (!dpy) return false;
    Atom check = XInternAtom(dpy.get(), "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(dpy.get(), DefaultRootWindow(dpy.get()), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
                       items == 1;
    if (data) XFree(data);
    return found;
}

// Once the display opens, this returns true; it does not confirm that focus moved.
bool FocusWindow(unsigned long windowId) {
    DisplayPtr dpy = OpenDisplay();
    if (!dpy) return false;
    XRaiseWindow(dpy.get(), windowId);
    XSetInputFocus(dpy.get(), windowId, RevertToPointerRoot, CurrentTime);
    XSync(dpy.get(), False);
    return true;
}

namespace {
// xdotool sends the keys through XTest, as a keyboard would.
bool RunXdotool(const std::vector<std::string>& args) {
    ChildProcess tool;
    if (!tool.Start("/usr/bin/xdotool", args, {"DISPLAY=" + g_display})) return false;
    int code = -1;
    return tool.Wait(10000, &code) && code == 0;
}
}  // namespace

// Waits 20 ms between keystrokes.
bool TypeIntoFocus(const std::string& text) {
    return RunXdotool({"type", "--delay", "20", text});
}

bool PressNamedKey(const std::string& keysym) {
    return RunXdotool({"key", keysym});
}

// For example, a ctrl-click at (10, 20) runs "mousemove 10 20 keydown ctrl click 1 keyup ctrl" as
// a single xdotool command.
bool ClickScreenPoint(const wxPoint& point, const std::string& modifier) {
    std::vector<std::string> args = {"mousemove", std::to_string(point.x), std::to_string(point.y)};
    if (!modifier.empty()) args.insert(args.end(), {"keydown", modifier});
    args.insert(args.end(), {"click", "1"});
    if (!modifier.empty()) args.insert(args.end(), {"keyup", modifier});
    return RunXdotool(args);
}

// The do-while makes one pass even when ms is 0. Each pass yields to the toolkit, runs pending and
// idle events, then sleeps 5 ms.
void PumpEvents(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        if (wxTheApp) {
            wxTheApp->Yield(true);
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
}

// The condition is checked before the deadline on every round. With pumpEvents, wx events keep
// flowing between checks; without it, the thread sleeps 20 ms.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, bool pumpEvents) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (pumpEvents)
            PumpEvents(10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A child still running is killed and reaped so it does not outlive the test. The stderr capture
// file is then deleted.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!errPath_.empty()) ::unlink(errPath_.c_str());
}

// argv[0] is `path`. The child's environment is the current one with every name in extraEnv
// replaced by its entry. For example, {"DISPLAY="} leaves DISPLAY set but empty. Everything is
// built before fork, so after fork the child only redirects descriptors and calls execve. Its
// stderr goes to a temporary file that ErrorOutput reads, and PR_SET_PDEATHSIG kills it if this
// process dies.
bool ChildProcess::Start(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argStore = {path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            if (extra.substr(0, extra.find('=')) == name) replaced = true;
        if (!replaced) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    char errTemplate[] = "/tmp/telv-child-err-XXXXXX";
    const int errFd = ::mkstemp(errTemplate);
    if (errFd < 0) return false;
    errPath_ = errTemplate;

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
        }
        ::dup2(errFd, 2);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errFd);
    if (pid < 0) return false;
    pid_ = pid;
    ended_ = false;
    return true;
}

// A reaped pid cannot be waited on again, so the status is stored once and ended_ short-circuits
// later calls.
bool ChildProcess::Running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = status;
        return false;
    }
    return true;
}

// Polls Running without pumping events. A signal death is reported as 128 plus the signal, so
// SIGKILL gives 137. A timeout returns false and leaves exitCode untouched.
bool ChildProcess::Wait(int timeoutMs, int* exitCode) {
    if (pid_ <= 0) return false;
    if (!WaitUntil([this] { return !Running(); }, timeoutMs, false)) return false;
    if (WIFEXITED(status_))
        *exitCode = WEXITSTATUS(status_);
    else if (WIFSIGNALED(status_))
        *exitCode = 128 + WTERMSIG(status_);
    else
        *exitCode = -1;
    return true;
}

std::string ChildProcess::ErrorOutput() const {
    return errPath_.empty() ? "" : testkit::ReadFileText(errPath_);
}

MessageBoxRecorder::MessageBoxRecorder() {
    Register();
}

MessageBoxRecorder::~MessageBoxRecorder() {
    Unregister();
}

// Counts recorded boxes whose message text matches exactly.
int MessageBoxRecorder::CountWithText(const std::string& text) const {
    int n = 0;
    for (const Box& box : boxes_)
        if (box.text == text) ++n;
    return n;
}

// Message dialogs are recorded with caption, text and button labels in the order OK, Yes, No,
// Cancel. They are answered with answer_ if it is set, otherwise wxID_YES for yes/no styles and
// wxID_OK for the rest. For example, wxYES_NO | wxCANCEL records Yes, No, Cancel and answers
// wxID_YES. When showOthers_ is set, other dialogs go to onShow_ and return wxID_NONE unrecorded.
// When it is not set, they are recorded by caption alone and answered the same way.
int MessageBoxRecorder::Enter(wxDialog* dialog) {
    Box box;
    int first = wxID_OK;
    if (auto* message = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        box.caption = message->GetTitle().utf8_string();
        box.text = message->GetMessage().utf8_string();
        const long style = message->GetMessageDialogStyle();
        if (style & wxYES_NO) {
            box.buttons = {"Yes", "No"};
            first = wxID_YES;
        }
        if (style & wxOK) box.buttons.insert(box.buttons.begin(), "OK");
        if (style & wxCANCEL) box.buttons.push_back("Cancel");
    } else if (showOthers_) {
        if (onShow_) onShow_(dialog);
        return wxID_NONE;
    } else {
        box.caption = dialog->GetTitle().utf8_string();
    }
    boxes_.push_back(box);
    return answer_ ? answer_ : first;
}

void MessageBoxRecorder::Exit(wxDialog*) {}

int AssertFailureCount() {
    return g_assertFailures;
}

// The service address points at the refusing port, so the program's service requests fail at once
// instead of waiting.
std::map<std::string, std::map<std::string, std::string>> InProcessGuiTest::StartupSettings() {
    return {{"Service", {{"apiBase", "127.0.0.1:" + std::to_string(refusedPort_) + "/api"}}},
            {"UI", {{"RecentVisualTheme", "25"}}}};
}

// Runs this same test binary filtered to the current test alone. An empty DISPLAY stops the child
// from using this process's display; as the first GUI test in its own process, it prepares its
// own. The child's stderr is printed when it fails or does not end within 120 s.
bool InProcessGuiTest::RunInOwnProcess() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    ChildProcess child;
    if (!child.Start("/proc/self/exe", {filter}, {"DISPLAY="})) return false;
    int code = -1;
    const bool ended = child.Wait(120000, &code);
    if (!ended || code != 0) std::fprintf(stderr, "%s\n", child.ErrorOutput().c_str());
    return ended && code == 0;
}

// The counter is static, so it persists across tests in the process.
void InProcessGuiTest::SetUp() {
    // wx starts once per process; a second GUI test goes to a process of its own.
    static int guiTestsInProcess = 0;
    if (++guiTestsInProcess > 1) {
        delegated = true;
        if (RunInOwnProcess()) GTEST_SKIP() << "passed in a process of its own";
        FAIL() << "failed in a process of its own";
    }
    std::string error;
    ASSERT_TRUE(PrepareGuiProcess(&error)) << error;

    // A static port stays bound for the life of the process, so every later test in it sees the
    // same refusing address.
    static testkit::RefusingPort refused;  // the vendor service: every connect is refused at once
    refusedPort_ = refused.Port();
    ASSERT_TRUE(WriteSettingsFile(StartupSettings()));
    BeforeStartup();

    // wx takes ownership of the new app object through SetInstance. The argv storage is static so
    // that it outlives this function.
    wxApp::SetInstance(new CTelvApp);
    static char arg0[] = "telvanis";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "the toolkit did not start on " << g_display;
    ASSERT_TRUE(wxTheApp->CallOnInit()) << "start-up failed";
    wxSetAssertHandler(CountingAssertHandler);
    // As in the program, whatever runs in a handler finds an active event loop.
    eventLoop_ = std::make_unique<wxGUIEventLoop>();
    wxEventLoopBase::SetActive(eventLoop_.get());
    started = true;
    // Lets the events queued during start-up run before the test body begins.
    PumpEvents(50);
}

// Tear-down runs in reverse of SetUp. The main window is closed first (unless the test already did
// so), then OnExit runs. The event loop is deactivated before it is destroyed, and finally wx is
// cleaned up.
void InProcessGuiTest::TearDown() {
    if (!started) return;
    if (!closed_) CloseMainWindow();
    wxTheApp->OnExit();
    wxEventLoopBase::SetActive(nullptr);
    eventLoop_.reset();
    wxEntryCleanup();
    started = false;
    EXPECT_EQ(AssertFailureCount(), 0) << "wx reported assertion failures (see the log)";
}

// When a mapped X window carries the frame's title, it is closed through a WM_DELETE_WINDOW
// request, the same path a user's close takes. Otherwise wx's Close is called directly. closed_ is
// set first so that TearDown does not close the window a second time.
bool InProcessGuiTest::CloseMainWindow(int timeoutMs) {
    closed_ = true;
    wxWindow* top = wxTheApp->GetTopWindow();
    if (!top) return true;
    XWindowInfo info;
    const std::string title = top->GetLabel().utf8_string();
    if (FindWindowByTitle(title, &info))
        SendCloseRequest(info.id);
    else
        top->Close();
    return WaitUntil([] { return wxTheApp->GetTopWindow() == nullptr; }, timeoutMs);
}

void MainWindowTest::BeforeStartup() {
    // The watchdog would end a search against engines that fail at once.
    g_SearchConfig.watchdogPeriodMs = 600000;
}

// Nothing more is done when the base SetUp delegated or stopped. Otherwise it waits until the
// frame is shown and has run its first tick, and until the search controller reports its threads
// started.
void MainWindowTest::SetUp() {
    InProcessGuiTest::SetUp();
    if (!started) return;
    frame = g_pMainFrame;
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return frame->IsShown() && frame->HasFirstTickRun(); }, guitest::kHangMs));
    ASSERT_TRUE(WaitUntil([] { return g_SearchController.threadsStarted.load(); }, guitest::kHangMs));
}

// Resets the web-page opener before the application shuts down.
void MainWindowTest::TearDown() {
    platform::SetWebPageOpener(nullptr);
    InProcessGuiTest::TearDown();
}

// Clicks the centre of the command's on-screen rectangle. An empty rectangle fails the test
// instead of clicking.
void MainWindowTest::ClickCommand(int commandId) {
    const wxRect rect = frame->GetCommandScreenRect(commandId);
    ASSERT_FALSE(rect.IsEmpty()) << "command " << commandId << " is not on screen";
    ClickRect(rect);
}

void MainWindowTest::ClickWindow(wxWindow* window) { ClickRect(window->GetScreenRect()); }

// Events are pumped after the move so the pointer position is processed before the click arrives,
// and again afterwards so the click's handlers run.
void InProcessGuiTest::ClickAt(const wxPoint& screenPoint) {
    wxUIActionSimulator sim;
    sim.MouseMove(screenPoint);
    PumpEvents(30);
    sim.MouseClick();
    PumpEvents(30);
}

// For example, the rectangle (10, 20, 100, 40) is clicked at (60, 40).
void InProcessGuiTest::ClickRect(const wxRect& screenRect) {
    ClickAt(wxPoint(screenRect.x + screenRect.width / 2, screenRect.y + screenRect.height / 2));
}

void InProcessGuiTest::TypeText(const std::string& text) {
    wxUIActionSimulator sim;
    sim.Text(text.c_str());
    PumpEvents(30);
}

void InProcessGuiTest::PressKey(int keyCode, int modifiers) {
    wxUIActionSimulator sim;
    sim.Char(keyCode, modifiers);
    PumpEvents(30);
}

}  // namespace guitest
