// How the real program ends when the system ends it (a logout, a service manager, Ctrl+C, a closed
// terminal) and when the system refuses its writes: started as a user starts it, driven from outside,
// against the loopback world.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Settings.h"
#include "tests/acceptance/AcceptanceFixture.h"
#include "tests/support/TestNet.h"

namespace acceptance {
namespace {

using guitest::XWindowInfo;
using testkit::EngineKind;
using testkit::FakeVendorService;

constexpr const char* kExportFailedText = "Failed to create the selected file!";
// A close is built to end within three seconds; the bound leaves a loaded machine room.
constexpr int kEndBoundMs = 15000;

// Files below `dir` named like the program's temporary files.
std::vector<std::string> TemporaryFiles(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".telv-", 0) == 0) found.push_back(it->path().string());
    }
    return found;
}

// The signals a process catches, as /proc shows them (bit n-1 for signal n).
unsigned long long CaughtSignals(pid_t pid) {
    const std::string status = testkit::ReadFileText("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigCgt:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
}

// The value of a line "<name>:\t<value>" of a /proc status text.
std::string StatusField(const std::string& status, const std::string& name) {
    const size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return "";
    const size_t begin = status.find_first_not_of(" \t", at + name.size() + 2);
    return status.substr(begin, status.find('\n', begin) - begin);
}

std::string SignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        case SIGKILL:
            return "SIGKILL";
        default:
            return std::to_string(signal);
    }
}

// The number of a process that has ended.
pid_t EndedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return pid;
}

class EndingTest : public AcceptanceFixture<> {
  protected:
    // Starts a keyword search that is still running when the test goes on: Bing's answers are held.
    void StartHeldSearch(ProgramRun& run) {
        world.engines.Hold(EngineKind::Bing);
        const size_t asked = world.engines.CountOf(EngineKind::Bing);
        ASSERT_TRUE(world.WaitForDefinitions()) << "the engines' definitions were not asked for";
        ASSERT_TRUE(run.TypeKeywords(kKeywords));
        ASSERT_TRUE(run.Click(where::kExtractButton));
        ASSERT_TRUE(world.engines.WaitForRequests(EngineKind::Bing, asked + 1, 20000)) << run.ErrorOutput();
    }

    size_t UsageReports() const { return world.vendor.Calls(FakeVendorService::kUsageReportPath).size(); }

    // Black picked in the "UI Style" menu; the choice is in the settings file at once, before any
    // ending the program could act on.
    void PickBlack(ProgramRun& run, const std::string& runHome) {
        const std::string blue = AreaPixels(run.Shot("blue"), run.OnScreen(where::kRibbonTabs));
        ASSERT_TRUE(run.OpenStyleMenu());
        ASSERT_TRUE(guitest::PressNamedKey("k"));  // "Blac&k"
        ASSERT_TRUE(guitest::WaitUntil([] { return !MenuOpen(); }, 10000, false));
        ASSERT_TRUE(guitest::WaitUntil(
            [&] { return AreaPixels(run.Shot("black"), run.OnScreen(where::kRibbonTabs)) != blue; }, 10000,
            false));
        EXPECT_EQ(StoredTheme(runHome), std::to_string(kBlackTheme)) << "not stored when chosen";
    }

    static std::string StoredTheme(const std::string& runHome) {
        CSettingsFile kept;
        if (!kept.Load(guitest::SettingsFilePathFor(runHome))) return "unreadable";
        return kept.GetString("UI", "RecentVisualTheme");
    }

    // A crawl of a site whose page lists `count` numbers, run to its end.
    void CrawlNumbers(ProgramRun& run, int count) {
        std::string numbers;
        for (int i = 0; i < count; ++i)
            numbers += "<p>Tel: +49 30 1" + std::to_string(100000 + i) + ";</p>\n";
        numberSite.Page("/index.html", "<html><body><h2>Contact</h2>" + numbers + "</body></html>");
        ASSERT_TRUE(run.TypeKeywords(numberSite.server.Url("/index.html")));
        ASSERT_TRUE(run.Click(where::kExtractButton));
        ASSERT_TRUE(guitest::WaitUntil([&] { return run.Said(kCompletedText); }, 90000, false))
            << run.ErrorOutput() << Joined(run.Messages());
        ASSERT_TRUE(run.AnswerBox(kCompletedText, "Return"));
    }

    // What a run left at its end: exit 0, no complaint of the toolkit, the theme of the run kept, no
    // temporary file anywhere below its home, nothing opened.
    void ExpectCleanEnd(ProgramRun& run, const std::string& runHome, int code) {
        EXPECT_EQ(code, 0) << run.ErrorOutput();
        EXPECT_EQ(ToolkitFaults(run.ErrorOutput()), std::vector<std::string>{}) << run.ErrorOutput();
        EXPECT_EQ(StoredTheme(runHome), std::to_string(kBlackTheme));
        EXPECT_EQ(TemporaryFiles(runHome), std::vector<std::string>{});
        EXPECT_EQ(run.OpenedFiles(), "");
    }

    testkit::FakeSite numberSite;
};

// A theme picked in the "UI Style" menu (or in the first start's theme dialog), then whatever runs a
// loop of its own open (the toolkit's file chooser, the program's dialogs, a box inside a dialog,
// the menu), then a close signal: the loops are ended as if cancelled, the window goes only after
// them, and the program closes as its close button closes it. Each signal meets several of the
// loops, and each loop one signal.
TEST_F(EndingTest, ACloseSignalWithAnyDialogOpenEndsWithZeroAndKeepsTheTheme) {
    auto exportDialog = [](ProgramRun& run, bool csv) {
        XWindowInfo dialog;
        return run.ClickUntilWindow(
            run.OnScreen(wxRect(csv ? where::kExportCsvButton : where::kExportTxtButton, wxSize()))
                .GetPosition(),
            "Export phone list", &dialog);
    };
    auto saveAs = [&](ProgramRun& run, bool csv) {
        XWindowInfo dialog, save;
        if (!exportDialog(run, csv) || !run.WaitForWindow("Export phone list", &dialog)) return false;
        guitest::FocusWindow(dialog.id);
        return run.ClickUntilWindow(dialog.rect.GetPosition() + where::kExportOkButton, "Save As", &save);
    };
    const struct {
        const char* name;
        int signal;
        std::function<bool(ProgramRun&, const std::string& runHome)> open;
        int startTheme = kBlueTheme;  // 0: a first start, whose theme is picked in its dialog
    } cases[] = {
        {"save-as-csv", SIGTERM, [&](ProgramRun& run, const std::string&) { return saveAs(run, true); }},
        {"save-as-txt", SIGINT, [&](ProgramRun& run, const std::string&) { return saveAs(run, false); }},
        {"export-dialog", SIGHUP,
         [&](ProgramRun& run, const std::string&) { return exportDialog(run, true); }},
        {"about", SIGTERM,
         [](ProgramRun& run, const std::string&) {
             XWindowInfo about;
             return run.ClickUntilWindow(run.OnScreen(wxRect(where::kAboutButton, wxSize())).GetPosition(),
                                         "About", &about);
         }},
        {"delete-confirmation", SIGINT,
         [this](ProgramRun& run, const std::string&) {
             CrawlNumbers(run, 3);
             return !HasFatalFailure() && run.Click(where::kFirstRowPhone) &&
                    guitest::PressNamedKey("Delete") &&
                    guitest::WaitUntil([&] { return run.Said("Are you sure to delete selected phones?"); },
                                       10000, false);
         }},
        {"open-the-file-box", SIGHUP,
         [](ProgramRun& run, const std::string& runHome) {
             XWindowInfo dialog;
             return run.StartExport(true, false, runHome + "/list.csv", false, &dialog) &&
                    guitest::WaitUntil(
                        [&] { return run.Said("Exporting is completed. Do you want to open the file now?"); },
                        10000, false);
         }},
        {"style-menu", SIGTERM, [](ProgramRun& run, const std::string&) { return run.OpenStyleMenu(); }},
        {"style-dialog", SIGHUP,
         [](ProgramRun& run, const std::string& runHome) {
             XWindowInfo dialog;
             return run.WaitForWindow("", &dialog) && guitest::FocusWindow(dialog.id) &&
                    guitest::ClickScreenPoint(dialog.rect.GetPosition() + where::kThemeBlackRadio) &&
                    guitest::WaitUntil([&] { return StoredTheme(runHome) == std::to_string(kBlackTheme); },
                                       10000, false);
         },
         0},
    };
    for (const auto& c : cases) {
        const std::string caseName = std::string(c.name) + "-" + SignalName(c.signal);
        SCOPED_TRACE(caseName);
        const std::string runHome = guitest::MakeRunHome(testName + "-" + caseName);
        auto run = StartRun("signal-" + caseName, c.startTheme, runHome);
        ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
        if (c.startTheme != 0) PickBlack(*run, runHome);
        ASSERT_TRUE(c.open(*run, runHome)) << run->ErrorOutput() << Joined(run->Messages());
        run->Shot("open");

        int code = -1;
        long took = 0;
        ASSERT_TRUE(run->SignalAndWait(c.signal, kEndBoundMs, &code, &took)) << run->ErrorOutput();
        std::printf("%s with the %s open: the program ended %ld ms later\n", SignalName(c.signal).c_str(),
                    c.name, took);
        ExpectCleanEnd(*run, runHome, code);
    }
}

// A burst of a hundred SIGTERMs (a session manager that insists, a script's loop of kill): the
// program ends once, through its close. They come a millisecond apart, as such a loop sends them,
// so most meet the program one by one (sent at once, the system would merge them into one).
TEST_F(EndingTest, ABurstOfSignalsEndsTheProgramOnceThroughItsClose) {
    auto run = StartRun("burst", kBlueTheme);
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
    PickBlack(*run, home);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(run->Signal(SIGTERM));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int code = -1;
    ASSERT_TRUE(run->WaitForEnd(kEndBoundMs, &code)) << run->ErrorOutput();
    ExpectCleanEnd(*run, home, code);
}

// A close signal before the window exists (right after the program started) waits for the main
// loop and takes the close without showing a window: exit 0, the settings file as it was.
TEST_F(EndingTest, ASignalWhileTheProgramStartsTakesTheClose) {
    auto run = std::make_unique<ProgramRun>("early-signal", home);
    ASSERT_TRUE(guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(home),
                                             world.Settings(run->MessageLogPath(), kBlueTheme)));
    const std::string settings = testkit::ReadFileText(guitest::SettingsFilePathFor(home));
    ASSERT_TRUE(run->StartAgain());
    // As soon as the handlers are in place, long before the toolkit has a window.
    ASSERT_TRUE(guitest::WaitUntil(
        [&] { return (CaughtSignals(run->Pid()) & (1ull << (SIGTERM - 1))) != 0 || !run->Running(); }, 20000,
        false));
    ASSERT_TRUE(run->Signal(SIGTERM));
    int code = -1;
    ASSERT_TRUE(run->WaitForEnd(kEndBoundMs, &code)) << run->ErrorOutput();
    EXPECT_EQ(code, 0) << run->ErrorOutput();
    EXPECT_EQ(ToolkitFaults(run->ErrorOutput()), std::vector<std::string>{}) << run->ErrorOutput();
    EXPECT_EQ(testkit::ReadFileText(guitest::SettingsFilePathFor(home)), settings);
    EXPECT_EQ(TemporaryFiles(home), std::vector<std::string>{});
    EXPECT_EQ(run->Messages(), std::vector<std::string>{});
}

// SIGTERM or SIGINT while a search runs and the vendor answers after 300 ms: the usage report the
// search owes is delivered, exactly once, and the exit code is 0.
TEST_F(EndingTest, SigtermOrSigintDuringASearchDeliversItsUsageReportOnce) {
    world.vendor.SetDelay(FakeVendorService::kUsageReportPath, 300);
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"sigterm", SIGTERM}, {"sigint", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = StartRun(std::string("search-") + c.name, kBlueTheme, guitest::MakeRunHome(testName + "-" + c.name));
        ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
        StartHeldSearch(*run);
        run->Shot("searching");
        const size_t before = UsageReports();

        int code = -1;
        long took = 0;
        ASSERT_TRUE(run->SignalAndWait(c.signal, kEndBoundMs, &code, &took)) << run->ErrorOutput();
        std::printf("%s during a search: the program ended %ld ms later\n", c.name, took);
        EXPECT_EQ(code, 0) << run->ErrorOutput();
        const auto reports = world.vendor.Calls(FakeVendorService::kUsageReportPath);
        ASSERT_EQ(reports.size(), before + 1);
        EXPECT_EQ(reports.back().members["keywords"].asString(), kKeywords);
    }
}

// The window's close button during a search whose usage report the vendor answers after a second,
// then a logout's SIGTERM 200 ms later, while the close waits for that report: the signal is
// ignored, the report goes out once, and the exit code is 0.
TEST_F(EndingTest, ASignalDuringACloseIsIgnoredAndTheReportGoesOutOnce) {
    world.vendor.SetDelay(FakeVendorService::kUsageReportPath, 1000);
    auto run = StartRun("close-then-signal", kBlueTheme);
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
    StartHeldSearch(*run);
    const size_t before = UsageReports();
    ASSERT_TRUE(run->RequestClose());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(run->Signal(SIGTERM));
    int code = -1;
    ASSERT_TRUE(run->WaitForEnd(kEndBoundMs, &code)) << run->ErrorOutput();
    EXPECT_EQ(code, 0) << "the close was cut short\n" << run->ErrorOutput();
    EXPECT_EQ(ToolkitFaults(run->ErrorOutput()), std::vector<std::string>{}) << run->ErrorOutput();
    const auto reports = world.vendor.Calls(FakeVendorService::kUsageReportPath);
    ASSERT_EQ(reports.size(), before + 1);
    EXPECT_EQ(reports.back().members["keywords"].asString(), kKeywords);
}

// Under a file-size limit below the settings file's size (as on a full disk), the program neither
// dies nor harms a file: the close after a change exits with 0, the settings file keeps its bytes
// and the user is told once; an export says it failed, keeps the old file, and its dialog stays
// usable. No temporary file is left anywhere.
TEST_F(EndingTest, UnderAFileSizeLimitSavesFailWithoutHarmAndSaySo) {
    // A site whose page lists 600 numbers: its export is far over the limit.
    testkit::FakeSite bigSite;
    ASSERT_TRUE(bigSite.server.Running());
    std::string numbers;
    for (int i = 0; i < 600; ++i) numbers += "<p>Tel: +49 30 1" + std::to_string(100000 + i) + ";</p>\n";
    bigSite.Page("/index.html", "<html><body><h2>Contact</h2>" + numbers + "</body></html>");

    constexpr int kLimitBytes = 16 * 1024;
    ProgramRun run("file-size-limit", home);
    ASSERT_TRUE(guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(home),
                                             world.Settings(run.MessageLogPath(), kBlueTheme)));
    // The user's notes make the file four times the limit.
    std::ofstream(guitest::SettingsFilePathFor(home), std::ios::app)
        << "; " << std::string(4 * kLimitBytes, 'n') << "\n";
    const std::string settingsBefore = testkit::ReadFileText(guitest::SettingsFilePathFor(home));
    const std::string exportPath = home + "/exports/list.csv";
    std::filesystem::create_directories(home + "/exports");
    std::ofstream(exportPath, std::ios::binary) << "previous export\r\n";

    run.SetLauncher({"/usr/bin/prlimit", "--fsize=" + std::to_string(kLimitBytes), "--"});
    ASSERT_TRUE(run.StartAgain());
    ASSERT_TRUE(run.WaitForMainWindow()) << run.ErrorOutput();
    ASSERT_TRUE(run.OpenStyleMenu());
    ASSERT_TRUE(guitest::PressNamedKey("k"));  // a change the close will try to store
    ASSERT_TRUE(guitest::WaitUntil([] { return !MenuOpen(); }, 10000, false));

    ASSERT_TRUE(run.TypeKeywords(bigSite.server.Url("/index.html")));
    ASSERT_TRUE(run.Click(where::kExtractButton));
    ASSERT_TRUE(guitest::WaitUntil([&] { return run.Said(kCompletedText); }, 90000, false))
        << run.ErrorOutput() << Joined(run.Messages());
    ASSERT_TRUE(run.AnswerBox(kCompletedText, "Return"));

    XWindowInfo dialog;
    ASSERT_TRUE(run.StartExport(true, true, exportPath, false, &dialog)) << Joined(run.Messages());
    ASSERT_TRUE(run.AnswerBox(kExportFailedText, "Return")) << Joined(run.Messages());
    // The dialog is the user's again: it is still there and Escape cancels it.
    XWindowInfo still;
    ASSERT_TRUE(run.WaitForWindow("Export phone list", &still, 5000));
    run.Shot("export-failed-dialog-usable");
    guitest::FocusWindow(still.id);
    ASSERT_TRUE(guitest::PressNamedKey("Escape"));
    ASSERT_TRUE(run.WaitForWindowGone("Export phone list"));

    int code = -1;
    long took = 0;
    ASSERT_TRUE(run.CloseAndWait(kEndBoundMs, &code, &took)) << run.ErrorOutput();
    EXPECT_EQ(code, 0) << run.ErrorOutput();
    EXPECT_EQ(testkit::ReadFileText(guitest::SettingsFilePathFor(home)), settingsBefore);
    EXPECT_EQ(testkit::ReadFileText(exportPath), "previous export\r\n");
    EXPECT_EQ(TemporaryFiles(home), std::vector<std::string>{});
    const std::string said = run.ErrorOutput();
    const std::string line = "The settings could not be saved to " + guitest::SettingsFilePathFor(home) +
                             ": File too large. The file was left as it was.";
    const size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << "said once\n" << said;
    EXPECT_EQ(run.Messages(), (std::vector<std::string>{kCompletedText, kExportFailedText}));
}

// A save killed half way left its temporary file beside the settings file and in the data folder:
// the next start removes it, and a file of another name beside it stays.
TEST_F(EndingTest, TheNextStartRemovesWhatAKilledSaveLeftAndNothingElse) {
    const std::string leftover = ".telv-" + std::to_string(EndedProcess()) + "-0-271828.part";
    const std::string settingsFolder =
        std::filesystem::path(guitest::SettingsFilePathFor(home)).parent_path();
    const std::string dataFolder = home + "/Telvanis";
    auto run = std::make_unique<ProgramRun>("leftovers", home);
    ASSERT_TRUE(guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(home),
                                             world.Settings(run->MessageLogPath(), kBlueTheme)));
    for (const std::string& folder : {settingsFolder, dataFolder}) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + leftover) << "[UI]\nRecentVisu";
        std::ofstream(folder + "/.telv-notes.part") << "mine";
        std::ofstream(folder + "/app-200-6.ini.part") << "mine too";
    }
    ASSERT_TRUE(run->StartAgain());
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
    for (const std::string& folder : {settingsFolder, dataFolder}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + leftover));
        EXPECT_EQ(testkit::ReadFileText(folder + "/.telv-notes.part"), "mine");
        EXPECT_EQ(testkit::ReadFileText(folder + "/app-200-6.ini.part"), "mine too");
    }
    int code = -1;
    long took = 0;
    ASSERT_TRUE(run->CloseAndWait(kEndBoundMs, &code, &took)) << run->ErrorOutput();
    EXPECT_EQ(code, 0) << run->ErrorOutput();
}

// Two copies of the program on one settings file: A picks Black and closes, then B, untouched,
// closes and leaves A's choice; a line the user added to the file while B ran stays too.
TEST_F(EndingTest, TwoCopiesOnOneSettingsFileKeepWhatTheOtherAndTheUserWrote) {
    const std::string settingsPath = guitest::SettingsFilePathFor(home);
    auto a = StartRun("two-copies-a", kBlueTheme);
    ASSERT_TRUE(a->WaitForMainWindow()) << a->ErrorOutput();
    XWindowInfo first;
    ASSERT_TRUE(guitest::FindWindowByTitle(kMainTitle, &first));
    // B starts on the same file and has read it (its window is up) before A chooses.
    ProgramRun b("two-copies-b", home);
    ASSERT_TRUE(b.StartAgain());
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            int windows = 0;
            for (const XWindowInfo& w : guitest::ListTopLevelWindows())
                windows += w.mapped && w.title == kMainTitle ? 1 : 0;
            return windows == 2 || !b.Running();
        },
        20000, false))
        << b.ErrorOutput();
    // B's window lies over A's: A is raised to be used.
    guitest::ChildProcess raise;
    ASSERT_TRUE(raise.Start("/usr/bin/xdotool", {"windowraise", std::to_string(first.id)},
                            {"DISPLAY=" + guitest::Display()}));
    int raised = -1;
    ASSERT_TRUE(raise.Wait(10000, &raised));
    ASSERT_TRUE(guitest::FocusWindow(first.id));
    PickBlack(*a, home);
    CloseWithExitCodeZero(*a);
    EXPECT_EQ(StoredTheme(home), std::to_string(kBlackTheme));

    std::ofstream(settingsPath, std::ios::app) << "[Notes]\nmine=written by hand\n";
    ASSERT_TRUE(b.WaitForMainWindow()) << b.ErrorOutput();
    b.Shot("b-untouched");
    CloseWithExitCodeZero(b);
    EXPECT_EQ(StoredTheme(home), std::to_string(kBlackTheme)) << testkit::ReadFileText(settingsPath);
    CSettingsFile kept;
    ASSERT_TRUE(kept.Load(settingsPath));
    EXPECT_EQ(kept.GetString("Notes", "mine"), "written by hand") << testkit::ReadFileText(settingsPath);
    EXPECT_EQ(TemporaryFiles(home), std::vector<std::string>{});
}

// The style changed, then the display gone (the X server killed, as a crashed session takes it):
// the toolkit ends the program on its own, and the choice is in the settings file all the same.
TEST_F(EndingTest, AChoiceOutlivesTheDisplayGoingAway) {
    // A display of its own, so the harness's stays.
    guitest::ChildProcess xserver;
    std::string display;
    for (int number = 80; number < 100 && display.empty(); ++number) {
        if (::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
            ::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
            continue;
        ASSERT_TRUE(xserver.Start("/usr/bin/Xvfb", {":" + std::to_string(number), "-screen", "0",
                                                    "1280x1024x24", "-nolisten", "tcp"}));
        if (guitest::WaitUntil(
                [&] {
                    return ::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
                           !xserver.Running();
                },
                20000, false) &&
            xserver.Running())
            display = ":" + std::to_string(number);
    }
    ASSERT_FALSE(display.empty()) << "no display of its own";
    auto xdotool = [&](const std::vector<std::string>& args) {
        guitest::ChildProcess tool;
        int code = -1;
        return tool.Start("/usr/bin/xdotool", args, {"DISPLAY=" + display}) && tool.Wait(10000, &code) &&
               code == 0;
    };

    ProgramRun run("display-gone", home);
    run.SetEnvironment({"DISPLAY=" + display});
    ASSERT_TRUE(guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(home),
                                             world.Settings(run.MessageLogPath(), kBlueTheme)));
    ASSERT_TRUE(run.StartAgain());
    // The window fills its fixed place on a screen of this size, as on the harness's display.
    const int left = (1280 - 1280 * 85 / 100) / 2, top = (1024 - 1024 * 85 / 100) / 2;
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            return xdotool({"search", "--onlyvisible", "--name", std::string("^") + kMainTitle + "$"});
        },
        20000, false))
        << run.ErrorOutput();
    // The "UI Style" menu, then Black in it.
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            xdotool({"mousemove", std::to_string(left + where::kUIStyleTab.x),
                     std::to_string(top + where::kUIStyleTab.y), "click", "1"});
            return guitest::WaitUntil(
                [&] {
                    return xdotool({"search", "--onlyvisible", "--name", "^telvanis$"});
                },
                3000, false);
        },
        30000, false));
    ASSERT_TRUE(xdotool({"key", "k"}));
    ASSERT_TRUE(
        guitest::WaitUntil([&] { return StoredTheme(home) == std::to_string(kBlackTheme); }, 10000, false))
        << "not stored when chosen\n"
        << run.ErrorOutput();

    ASSERT_EQ(::kill(xserver.Pid(), SIGKILL), 0);
    int code = -1;
    ASSERT_TRUE(run.WaitForEnd(kEndBoundMs, &code)) << run.ErrorOutput();
    std::printf("the display gone: the program ended with %d\n", code);
    EXPECT_EQ(StoredTheme(home), std::to_string(kBlackTheme));
    EXPECT_EQ(TemporaryFiles(home), std::vector<std::string>{});
}

// An export of many rows cut off half way, by the close (a SIGTERM while the disk does not answer,
// so the writer does not end within the close's bound) and by SIGKILL: the old file in the export
// folder keeps its bytes and no temporary file stays there. The first run also opens an exported
// file: the opener starts with no signal ignored or blocked.
TEST_F(EndingTest, AnExportCutOffHalfWayLeavesTheOldFileAndNoTemporaryFile) {
    const struct {
        int signal;
        bool openOneFirst;
    } cases[] = {{SIGTERM, true}, {SIGKILL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(SignalName(c.signal));
        const std::string runHome = guitest::MakeRunHome(testName + "-" + SignalName(c.signal));
        const std::string exports = runHome + "/exports";
        std::filesystem::create_directories(exports);
        const std::string target = exports + "/list.csv";
        std::ofstream(target, std::ios::binary) << "previous export\r\n";
        const std::string marker = runHome + "/stalled";
        ProgramRun run(std::string("export-cut-") + SignalName(c.signal), runHome);
        run.SetEnvironment({"LD_PRELOAD=" TELV_STALLED_DISK, "TELV_STALLED_FOLDER=" + exports,
                            "TELV_STALLED_MARKER=" + marker});
        ASSERT_TRUE(guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(runHome),
                                                 world.Settings(run.MessageLogPath(), kBlueTheme)));
        ASSERT_TRUE(run.StartAgain());
        ASSERT_TRUE(run.WaitForMainWindow()) << run.ErrorOutput();
        CrawlNumbers(run, 600);

        XWindowInfo dialog;
        if (c.openOneFirst) {
            const std::string opened = runHome + "/opened-list.csv";
            ASSERT_TRUE(run.StartExport(true, true, opened, false, &dialog)) << Joined(run.Messages());
            ASSERT_TRUE(run.AnswerBox("Exporting is completed. Do you want to open the file now?", "alt+y"));
            ASSERT_TRUE(guitest::WaitUntil([&] { return !run.OpenerStatus().empty(); }, 20000, false));
            EXPECT_EQ(run.OpenedFiles(), opened + "\n");
            EXPECT_EQ(StatusField(run.OpenerStatus(), "SigIgn"), "0000000000000000") << run.OpenerStatus();
            EXPECT_EQ(StatusField(run.OpenerStatus(), "SigBlk"), "0000000000000000") << run.OpenerStatus();
            ASSERT_TRUE(run.WaitForWindowGone("Export phone list"));
        }
        ASSERT_TRUE(run.StartExport(true, true, target, false, &dialog)) << Joined(run.Messages());
        // Every row written, the disk holds the writer in its sync, nothing renamed yet.
        ASSERT_TRUE(guitest::WaitUntil([&] { return ::access(marker.c_str(), F_OK) == 0; }, 30000, false))
            << run.ErrorOutput();
        run.Shot("writing");

        int code = -1;
        long took = 0;
        ASSERT_TRUE(run.SignalAndWait(c.signal, kEndBoundMs, &code, &took)) << run.ErrorOutput();
        std::printf("%s during an export: the program ended %ld ms later\n", SignalName(c.signal).c_str(),
                    took);
        EXPECT_EQ(code, c.signal == SIGKILL ? 128 + SIGKILL : 0) << run.ErrorOutput();
        EXPECT_EQ(testkit::ReadFileText(target), "previous export\r\n");
        EXPECT_EQ(TemporaryFiles(exports), std::vector<std::string>{});
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(exports)) left.push_back(entry.path());
        EXPECT_EQ(left, std::vector<std::string>{target});
        if (c.signal != SIGKILL) {
            EXPECT_EQ(ToolkitFaults(run.ErrorOutput()), std::vector<std::string>{}) << run.ErrorOutput();
        }
    }
}

}  // namespace
}  // namespace acceptance
