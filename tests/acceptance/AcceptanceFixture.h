#pragma once
// The setup every acceptance case shares: the GUI process (Xvfb), the loopback world, a home of
// the case's own, and the checks at a run's end.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/init.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/acceptance/FakeWorld.h"
#include "tests/acceptance/ProgramDriver.h"

namespace acceptance {

inline constexpr int kBlueTheme = 25;
inline constexpr int kBlackTheme = 28;
inline constexpr const char* kKeywords = "shoe shop";

// Lines one to a line, for a failure's message.
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// The toolkit's complaints and failed assertions that `errors` (a run's standard error) holds.
inline std::vector<std::string> ToolkitFaults(const std::string& errors) {
    std::vector<std::string> found;
    for (const char* fault : {"Gtk-CRITICAL", "Gtk-WARNING", "CRITICAL **", "WARNING **", "assertion failed"})
        if (errors.find(fault) != std::string::npos) found.push_back(fault);
    return found;
}

// `Base` is ::testing::Test or a ::testing::TestWithParam<>.
template <class Base = ::testing::Test>
class AcceptanceFixture : public Base {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(guitest::PrepareGuiProcess(&error)) << error;
        ASSERT_TRUE(world.Running());
        testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised case's name holds a slash.
        for (char& c : testName)
            if (c == '/') c = '-';
        home = guitest::MakeRunHome(testName);
    }

    // A run in `runHome` (the case's home when empty) whose settings talk only to the world.
    // `theme` 0 leaves the theme unset (a first start).
    std::unique_ptr<ProgramRun> StartRun(const std::string& caseName, int theme,
                                         const std::string& runHome = "") {
        auto run = std::make_unique<ProgramRun>(caseName, runHome.empty() ? home : runHome);
        guitest::SettingsValues settings = world.Settings(run->MessageLogPath(), theme);
        settings["UI"]["pageLog"] = run->PageLogPath();
        EXPECT_TRUE(run->Start(settings));
        return run;
    }

    // Starts openbox on the harness's display, for the cases where focus, sizes or moves go
    // through a window manager as on a desktop.
    void StartWindowManager() {
        ASSERT_EQ(::access("/usr/bin/openbox", X_OK), 0) << "openbox is not installed (scripts/deps.sh)";
        ASSERT_TRUE(windowManager.Start("/usr/bin/openbox", {"--sm-disable"}));
        ASSERT_TRUE(guitest::WaitUntil(guitest::WindowManagerRunning, 20000, false))
            << "openbox did not start";
    }

    // Closes the main window and checks the end: exit status 0 and no toolkit complaint. The close
    // is built to end within three seconds; the wait only cuts a hang, and the figure is measured
    // in bench/close_time.
    void CloseWithExitCodeZero(ProgramRun& run) {
        int code = -1;
        long took = 0;
        ASSERT_TRUE(run.CloseAndWait(60000, &code, &took)) << "still running\n" << run.ErrorOutput();
        EXPECT_EQ(code, 0) << run.ErrorOutput();
        EXPECT_EQ(ToolkitFaults(run.ErrorOutput()), std::vector<std::string>{}) << run.ErrorOutput();
    }

    FakeWorld world;
    guitest::ChildProcess windowManager;
    std::string testName;
    std::string home;
    wxInitializer wx;  // image loading for the pixel checks
};

}  // namespace acceptance
