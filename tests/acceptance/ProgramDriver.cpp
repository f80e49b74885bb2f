#include "tests/acceptance/ProgramDriver.h"

#include <signal.h>
#include <wx/image.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TestNet.h"

namespace acceptance {
namespace {

// TELV_PROGRAM names another build of the program (a benchmark compares two).
const std::string kProgram =
    std::getenv("TELV_PROGRAM") ? std::getenv("TELV_PROGRAM") : std::string(TELV_TEST_BINARY_DIR) + "/ui/telvanis";

// The stand-in for the desktop's opener, built beside the tests.
const std::string kOpener = std::string(TELV_TEST_BINARY_DIR) + "/tests/fake_opener";

// Message boxes carry the program's caption or "Message"; the latter is given to the window just
// after it appears, so a box may briefly have no title.
bool IsBoxTitle(const std::string& title) {
    // The empty title is accepted because "Message" is only set just after the window is mapped.
    return title == "Telvanis" || title == "Message" || title.empty();
}

// Fills `out` with the first mapped top-level window whose title and class fit a message box;
// false when there is none.
bool FindBox(guitest::XWindowInfo* out) {
    for (const guitest::XWindowInfo& w : guitest::ListTopLevelWindows())
        // A box shown before the main window exists carries the toolkit's default class.
        if (w.mapped && IsBoxTitle(w.title) && (w.resClass == "AppID_200_2.NoVersion" || w.resClass == "Telvanis")) {
            *out = w;
            return true;
        }
    return false;
}

}  // namespace

ProgramRun::ProgramRun(std::string caseName, std::string home)
    : case_(std::move(caseName)), home_(std::move(home)) {}

bool ProgramRun::Start(const guitest::SettingsValues& settings) {
    // Writing the settings comes first, and the program is not started when it fails.
    return guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(home_), settings) && StartAgain();
}

bool ProgramRun::StartAgain() {
    // The desktop's opener is a stand-in that only notes what it was asked to open, and the signals
    // it was started with.
    const std::string bin = home_ + "/bin";
    std::filesystem::create_directories(bin);
    std::error_code ignored;
    // Any link left by an earlier start is removed before it is made again; a missing file is not
    // an error.
    std::filesystem::remove(bin + "/xdg-open", ignored);
    std::filesystem::create_symlink(kOpener, bin + "/xdg-open", ignored);
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {"HOME=" + home_, "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")};
    env.insert(env.end(), environment_.begin(), environment_.end());
    // With a launcher, its first word is what gets started and the program path becomes the last
    // argument: launcher {"timeout", "60"} starts "timeout" with {"60", program}.
    if (launcher_.empty()) return program_.Start(kProgram, {}, env);
    std::vector<std::string> args(launcher_.begin() + 1, launcher_.end());
    args.push_back(kProgram);
    return program_.Start(launcher_[0], args, env);
}

bool ProgramRun::WaitForMainWindow(int timeoutMs, bool focus) {
    // The wait ends when the window appears or when the program exits, and the second check tells
    // which, so an exit before any window gives false.
    if (!guitest::WaitUntil(
            [&] { return guitest::FindWindowByTitle(kMainTitle, &main_) || !program_.Running(); }, timeoutMs,
            false) ||
        !program_.Running())
        return false;
    return !focus || guitest::FocusWindow(main_.id);
}

bool ProgramRun::Click(const wxPoint& inMainWindow, const std::string& modifier) {
    // The point is taken from the main window's top left as recorded by WaitForMainWindow, so a
    // window moved since then takes the click in the wrong place.
    return guitest::ClickScreenPoint(main_.rect.GetPosition() + inMainWindow, modifier);
}

bool ProgramRun::TypeKeywords(const std::string& text) {
    // ctrl+a selects the box's text, so the typed keywords replace it.
    return guitest::FocusWindow(main_.id) && Click(where::kKeywordBox) && guitest::PressNamedKey("ctrl+a") &&
           guitest::TypeIntoFocus(text);
}

std::string ProgramRun::Shot(const std::string& step) {
    return guitest::TakeScreenshot("acceptance-" + case_ + "-" + step);
}

bool ProgramRun::WaitForWindow(const std::string& title, guitest::XWindowInfo* out, int timeoutMs) {
    return guitest::WaitUntil(
        [&] {
            for (const guitest::XWindowInfo& w : guitest::ListTopLevelWindows())
                if (w.mapped && w.title == title && w.id != main_.id) {
                    *out = w;
                    return true;
                }
            return false;
        },
        timeoutMs, false);
}

bool ProgramRun::WaitForWindowGone(const std::string& title, int timeoutMs) {
    return guitest::WaitUntil(
        [&] {
            for (const guitest::XWindowInfo& w : guitest::ListTopLevelWindows())
                if (w.mapped && w.title == title && w.id != main_.id) return false;
            return true;
        },
        timeoutMs, false);
}

std::vector<std::string> ProgramRun::Messages() const {
    std::vector<std::string> lines;
    std::istringstream in(testkit::ReadFileText(MessageLogPath()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ProgramRun::PageLog() const { return testkit::ReadFileText(PageLogPath()); }

bool ProgramRun::Said(const std::string& text) const {
    for (const std::string& line : Messages())
        if (line == text) return true;
    return false;
}

// `count` picks the nth showing of the same text: the box is sought only once the log holds at
// least `count` lines equal to `text`, and the answer succeeds when that box disappears.
bool ProgramRun::AnswerBox(const std::string& text, const std::string& key, int count, int timeoutMs) {
    auto said = [&] {
        int n = 0;
        for (const std::string& line : Messages()) n += line == text ? 1 : 0;
        return n >= count;
    };
    guitest::XWindowInfo box;
    if (!guitest::WaitUntil([&] { return said() && FindBox(&box); }, timeoutMs, false)) {
        // On timeout every top-level window goes to stderr, so a failed case shows what was on
        // screen.
        for (const guitest::XWindowInfo& w : guitest::ListTopLevelWindows())
            std::fprintf(stderr, "window '%s' %s mapped=%d\n", w.title.c_str(), w.resClass.c_str(), w.mapped);
        return false;
    }
    // The shot is named after the count and the text's first word, e.g. count 2 and "Exporting is
    // completed..." give "box-2-Exporting".
    Shot("box-" + std::to_string(count) + "-" + text.substr(0, text.find(' ')));
    lastBoxTitle_.clear();
    for (const guitest::XWindowInfo& w : guitest::ListTopLevelWindows())
        if (w.id == box.id) lastBoxTitle_ = w.title;
    // The box takes keys once it has the focus; it is answered when it goes.
    auto gone = [&] {
        guitest::XWindowInfo still;
        return !FindBox(&still) || still.id != box.id;
    };
    // Three tries of focus and key, each with 3 s to close the box; a different box in its place
    // also counts as gone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        guitest::FocusWindow(box.id);
        guitest::PressNamedKey(key);
        if (guitest::WaitUntil(gone, 3000, false)) return true;
    }
    return false;
}

bool ProgramRun::ClickUntilWindow(const wxPoint& onScreen, const std::string& title,
                                  guitest::XWindowInfo* out) {
    // A click that lands while the toolkit still settles after a closed dialog is lost; a user
    // clicks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!guitest::ClickScreenPoint(onScreen)) return false;
        if (WaitForWindow(title, out, 5000)) return true;
    }
    return false;
}

bool ProgramRun::Export(bool csv, bool allColumns, const std::string& path, bool byKeys) {
    const char* const kOpenNow = "Exporting is completed. Do you want to open the file now?";
    int asked = 0;
    // Boxes asked earlier are counted first, so the wait below needs one more and an earlier
    // export's box is not taken for this one's.
    for (const std::string& line : Messages()) asked += line == kOpenNow ? 1 : 0;
    guitest::XWindowInfo dialog;
    if (!StartExport(csv, allColumns, path, byKeys, &dialog)) return false;
    // "Open the file now?" is answered "No".
    if (!AnswerBox(kOpenNow, "alt+n", asked + 1)) {
        Shot(std::string("export-") + (csv ? "csv" : "txt") + "-failed-no-completion-box");
        return false;
    }
    // Success also needs the export dialog to close after the answer.
    if (WaitForWindowGone("Export phone list")) return true;
    Shot(std::string("export-") + (csv ? "csv" : "txt") + "-failed-export-dialog-stays");
    return false;
}

bool ProgramRun::StartExport(bool csv, bool allColumns, const std::string& path, bool byKeys,
                             guitest::XWindowInfo* exportDialog) {
    const std::string kind = csv ? "csv" : "txt";
    auto failed = [&](const std::string& step) {
        Shot("export-" + kind + "-failed-" + step);
        return false;
    };
    guitest::FocusWindow(main_.id);
    guitest::XWindowInfo& dialog = *exportDialog;
    const wxPoint button = csv ? where::kExportCsvButton : where::kExportTxtButton;
    // The button position is relative to the main window and is turned into a screen point here.
    if (!ClickUntilWindow(main_.rect.GetPosition() + button, "Export phone list", &dialog))
        return failed("no-export-dialog");
    guitest::FocusWindow(dialog.id);
    // The all-columns box is clicked only when asked; otherwise it is left as the dialog shows it.
    if (allColumns && !guitest::ClickScreenPoint(dialog.rect.GetPosition() + where::kExportAllBox))
        return failed("all-box");
    Shot("export-" + kind + "-dialog");
    guitest::XWindowInfo save;
    if (byKeys) {
        guitest::FocusWindow(dialog.id);
        // By keys, Return confirms the export dialog in place of a click on OK.
        if (!guitest::PressNamedKey("Return") || !WaitForWindow("Save As", &save))
            return failed("enter-no-save-dialog");
    } else if (!ClickUntilWindow(dialog.rect.GetPosition() + where::kExportOkButton, "Save As", &save)) {
        return failed("no-save-dialog");
    }

    // The name field has the focus; a full path there saves into that folder.
    bool saved = false;
    // Up to three tries; after the first, ctrl+a selects what the field holds so the retyped path
    // replaces it.
    for (int attempt = 0; attempt < 3 && !saved; ++attempt) {
        guitest::FocusWindow(save.id);
        if (attempt > 0) guitest::PressNamedKey("ctrl+a");
        if (!guitest::TypeIntoFocus(path)) return failed("typing");
        Shot("export-" + kind + "-save-dialog");
        guitest::PressNamedKey("Return");
        saved = WaitForWindowGone("Save As", 5000);
    }
    // failed takes a screenshot and gives false.
    return saved || failed("save-dialog-stays");
}

// The open menu is the mapped window titled "telvanis" that is larger than 30 by 30 pixels.
bool MenuOpen() {
    for (const guitest::XWindowInfo& w : guitest::ListTopLevelWindows())
        if (w.mapped && w.title == "telvanis" && w.rect.width > 30 && w.rect.height > 30) return true;
    return false;
}

bool ProgramRun::OpenStyleMenu() {
    // A click that lands while the toolkit still settles after a closed window is lost, and a user
    // clicks again. A click on the open menu's tab closes it, so each click waits long enough for a
    // loaded machine to show the menu.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (Click(where::kUIStyleTab) && guitest::WaitUntil(MenuOpen, 10000, false)) return true;
    return false;
}

namespace {

long MsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

}  // namespace

bool ProgramRun::WaitForEnd(int timeoutMs, int* exitCode) {
    // A screenshot records the screen of a run that did not end in time.
    if (program_.Wait(timeoutMs, exitCode)) return true;
    Shot("end-stuck");
    return false;
}

// The pid check matters because kill with pid 0 would signal the test's own process group.
bool ProgramRun::Signal(int signal) { return program_.Pid() > 0 && ::kill(program_.Pid(), signal) == 0; }

bool ProgramRun::RequestClose() { return guitest::SendCloseRequest(main_.id); }

bool ProgramRun::SignalAndWait(int signal, int timeoutMs, int* exitCode, long* tookMs) {
    if (!Signal(signal)) return false;
    // Timing starts once the signal has been sent.
    const auto sent = std::chrono::steady_clock::now();
    if (!program_.Wait(timeoutMs, exitCode)) {
        Shot("signal-stuck");
        return false;
    }
    *tookMs = MsSince(sent);
    return true;
}

bool ProgramRun::MainWindowShown() const {
    for (const guitest::XWindowInfo& w : guitest::ListTopLevelWindows())
        if (w.id == main_.id && w.mapped) return true;
    return false;
}

bool ProgramRun::CloseAndWait(int timeoutMs, int* exitCode, long* tookMs, long* hiddenMs) {
    if (!guitest::SendCloseRequest(main_.id)) return false;
    const auto asked = std::chrono::steady_clock::now();
    // hiddenMs stays -1 when the program exits or the wait times out while the window is still
    // shown; the wait's result is ignored, and the exit wait below then gets its own full timeout.
    if (hiddenMs) {
        *hiddenMs = -1;
        guitest::WaitUntil(
            [&] {
                const bool shown = MainWindowShown();
                if (!shown) *hiddenMs = MsSince(asked);
                return !shown || !program_.Running();
            },
            timeoutMs, false);
    }
    if (!program_.Wait(timeoutMs, exitCode)) {
        Shot("close-stuck");
        return false;
    }
    *tookMs = MsSince(asked);
    return true;
}

std::string ProgramRun::OpenedFiles() const { return testkit::ReadFileText(home_ + "/opened"); }

std::string ProgramRun::OpenerStatus() const { return testkit::ReadFileText(home_ + "/opener-status"); }

// Raw RGB bytes of an area of a screenshot, three per pixel, so a 10 by 4 area gives 120 bytes;
// empty when the shot cannot be loaded or the area gives no valid image.
std::string AreaPixels(const std::string& shot, const wxRect& area) {
    wxImage image;
    if (!guitest::LoadScreenshot(shot, &image)) return "";
    const wxImage part = image.GetSubImage(area);
    if (!part.IsOk()) return "";
    return std::string(reinterpret_cast<const char*>(part.GetData()),
                       static_cast<size_t>(part.GetWidth()) * part.GetHeight() * 3);
}

}  // namespace acceptance
