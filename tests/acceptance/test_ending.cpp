// How the real program ends when the system ends it (a logout, a service manager, Ctrl+C, a closed
// terminal) and when the system refuses its writes: started as a user starts it, driven from outside,
// against the loopback world.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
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

};

// A theme picked in the "UI Style" menu, a dialog or a box open, then SIGTERM: the program closes as
// its close button closes it, and the theme is there at the next start.
TEST_F(EndingTest, SigtermStoresTheThemePickedInTheMenuAndExitsWithZero) {
    const struct {
        const char* name;
        std::function<bool(ProgramRun&)> open;  // brings up what is open when the signal comes
    } cases[] = {
        {"about-dialog",
         [](ProgramRun& run) {
             XWindowInfo about;
             return run.ClickUntilWindow(run.OnScreen(wxRect(where::kAboutButton, wxSize())).GetPosition(),
                                         "About", &about);
         }},
        {"message-box",
         [](ProgramRun& run) {
             // Extract with no keywords is refused in a box.
             XWindowInfo box;
             return run.TypeKeywords(" ") && run.Click(where::kExtractButton) &&
                    guitest::WaitUntil([&] { return run.Said("Please input keywords for extracting!"); },
                                       10000, false) &&
                    run.WaitForWindow("Telvanis", &box);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string runHome = guitest::MakeRunHome(testName + "-" + c.name);
        auto run = StartRun(std::string("sigterm-theme-") + c.name, kBlueTheme, runHome);
        ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
        const std::string blue = AreaPixels(run->Shot("blue"), run->OnScreen(where::kRibbonTabs));
        ASSERT_TRUE(run->OpenStyleMenu());
        ASSERT_TRUE(guitest::PressNamedKey("k"));  // "Blac&k"
        ASSERT_TRUE(guitest::WaitUntil([] { return !MenuOpen(); }, 10000, false));
        ASSERT_TRUE(guitest::WaitUntil(
            [&] { return AreaPixels(run->Shot("black"), run->OnScreen(where::kRibbonTabs)) != blue; }, 10000,
            false));
        // What runs a loop of its own is ended as if cancelled before the window goes.
        ASSERT_TRUE(c.open(*run)) << run->ErrorOutput();
        run->Shot("open");

        int code = -1;
        long took = 0;
        ASSERT_TRUE(run->SignalAndWait(SIGTERM, kEndBoundMs, &code, &took)) << run->ErrorOutput();
        std::printf("SIGTERM with the %s open: the program ended %ld ms later\n", c.name, took);
        EXPECT_EQ(code, 0) << run->ErrorOutput();
        EXPECT_EQ(run->ErrorOutput().find("assertion failed"), std::string::npos) << run->ErrorOutput();
        CSettingsFile kept;
        ASSERT_TRUE(kept.Load(guitest::SettingsFilePathFor(runHome)));
        EXPECT_EQ(kept.GetString("UI", "RecentVisualTheme"), std::to_string(kBlackTheme));
    }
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

// A second signal while the close waits (here for a usage report that never gets an answer) ends
// the process at once.
TEST_F(EndingTest, ASecondSignalDuringTheCloseEndsTheProcessAtOnce) {
    world.vendor.SetFault(FakeVendorService::kUsageReportPath, testkit::VendorFault::Hang);
    auto run = StartRun("second-signal", kBlueTheme);
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
    StartHeldSearch(*run);
    ASSERT_TRUE(run->Signal(SIGTERM));
    // The close hides the window first, then gives the report its grace of 1.5 s.
    ASSERT_TRUE(
        guitest::WaitUntil([&] { return !run->MainWindowShown() || !run->Running(); }, kEndBoundMs, false));
    int code = -1;
    long took = 0;
    ASSERT_TRUE(run->SignalAndWait(SIGTERM, kEndBoundMs, &code, &took)) << run->ErrorOutput();
    EXPECT_EQ(code, 128 + SIGTERM) << "the close was not cut short\n" << run->ErrorOutput();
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

}  // namespace
}  // namespace acceptance
