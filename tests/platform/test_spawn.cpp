// Every program this one starts (the updater, the opener of an exported file, the browser) goes
// through one spawn: the child sees its signals as a fresh program does, and the thread that reaps
// it neither throws nor holds up the close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/OpenFile.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/Threads.h"
#include "tests/support/ProcessLimits.h"

namespace {

class ScratchFolder {
  public:
    ScratchFolder() {
        char name[] = "/tmp/telv-spawn-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
    }
    ~ScratchFolder() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls for a file; the stand-in writes its report under another name and renames it.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The line "<name>:\t<value>" of a /proc status text.
std::string StatusField(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return "";
}

// The stand-in opener as "xdg-open" in a folder of its own, put first in PATH; HOME is where it
// reports (opener-status).
void UseStandInOpener(const ScratchFolder& folder) {
    const std::string bin = folder / "bin";
    ::mkdir(bin.c_str(), 0755);
    ::symlink(TELV_FAKE_OPENER, (bin + "/xdg-open").c_str());
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("HOME", folder.path().c_str(), 1);
}

struct SpawnCase {
    const char* name;
    std::function<bool(const ScratchFolder& folder)> start;
};

// This program ignores SIGPIPE and SIGXFSZ and catches the close signals; whoever started it may have
// ignored or blocked more. None of that reaches a program it starts, by any of its ways to start one.
TEST(Spawn, AStartedProgramHasNoSignalIgnoredOrBlocked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SpawnCase cases[] = {
        {"the updater",
         [](const ScratchFolder& folder) {
             ::setenv("HOME", folder.path().c_str(), 1);
             return platform::LaunchProgram(TELV_FAKE_OPENER);
         }},
        {"the opener of an exported file",
         [](const ScratchFolder& folder) {
             UseStandInOpener(folder);
             const std::string exported = folder / "list.csv";
             std::ofstream(exported) << "+4930123456\r\n";
             return platform::OpenLocalFile(exported);
         }},
        {"the browser",
         [](const ScratchFolder& folder) {
             UseStandInOpener(folder);
             return platform::OpenWebPage("https://example.test/");
         }},
    };
    for (const SpawnCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ScratchFolder folder;
                if (!platform::InstallCloseSignals()) std::_Exit(2);
                ::signal(SIGINT, SIG_IGN);  // as a shell does for a program started with "&"
                ::signal(SIGUSR1, SIG_IGN);
                sigset_t blocked;
                sigemptyset(&blocked);
                sigaddset(&blocked, SIGUSR2);
                sigaddset(&blocked, SIGTERM);
                ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
                if (!c.start(folder)) std::_Exit(3);
                const std::string report = folder / "opener-status";
                if (!WaitForFile(report)) std::_Exit(4);
                const std::string status = ReadText(report);
                std::fprintf(stderr, "SigIgn %s SigBlk %s\n", StatusField(status, "SigIgn").c_str(),
                             StatusField(status, "SigBlk").c_str());
                std::_Exit(StatusField(status, "SigIgn") == "0000000000000000" &&
                                   StatusField(status, "SigBlk") == "0000000000000000"
                               ? 0
                               : 5);
            },
            ::testing::ExitedWithCode(0), "SigIgn 0000000000000000 SigBlk 0000000000000000");
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With no thread to be had, the file is opened all the same, the refusal is one line on standard
// error, and nothing is thrown at the caller (an event handler, in the program).
TEST(Spawn, ARefusedReaperIsSaidAndTheProgramGoesOn) {
    ScratchFolder folder;
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "/";
    UseStandInOpener(folder);
    const std::string exported = folder / "list.txt";
    std::ofstream(exported) << "+4930123456\r\n";
    // As in the program, the platform's own threads run already. The earlier thread runs on until
    // the refusal ends: a stack it gave back meanwhile would be handed to the reaper.
    auto release = std::make_shared<std::atomic<bool>>(false);
    const std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(
        release.get(), [release](void*) { *release = true; });
    ASSERT_TRUE(platform::StartThread("earlier work", [release] {
        while (!release->load()) platform::Sleep(10);
    }));
    bool opened = false;
    ::testing::internal::CaptureStderr();
    {
        testkit::ThreadRefusal refusal;
        ASSERT_TRUE(refusal.Active());
        opened = platform::OpenLocalFile(exported);
    }
    *release = true;
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::setenv("PATH", savedPath.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(WaitForFile(folder / "opener-status")) << "the opener did not run";
    EXPECT_EQ(ReadText(folder / "opened"), exported + "\n");
    EXPECT_EQ(said, said.substr(0, said.find('\n') + 1)) << "one line";
    EXPECT_NE(said.find("thread reaper of xdg-open could not start"), std::string::npos) << said;
}
#endif

// A child that runs on (an editor the user keeps open) does not hold up the close: its reaper ends
// with the shutdown, well inside the join's bound and long before the child ends.
TEST(Spawn, AReaperOfALongRunningChildEndsWithTheShutdown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Named after this process, which the death test's own process finds as its parent.
    auto pidFileOf = [](pid_t testProcess) {
        return "/tmp/telv-spawn-child-of-" + std::to_string(testProcess);
    };
    EXPECT_EXIT(
        {
            // The death test's own pipe must not stay open in the child for two minutes.
            for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            const std::string script =
                "echo $$ > '" + pidFileOf(::getppid()) + "'; exec sleep 120 > /dev/null 2>&1";
            if (!platform::LaunchProgram("/bin/sh", {"-c", script})) std::_Exit(2);
            if (platform::RunningThreadCount() != 1) std::_Exit(3);
            platform::RequestShutdown();
            std::_Exit(platform::JoinAllThreads(30000) && platform::RunningThreadCount() == 0 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string pidFile = pidFileOf(::getpid());
    ASSERT_TRUE(WaitForFile(pidFile));
    for (int i = 0; i < 500 && ReadText(pidFile).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t child = static_cast<pid_t>(std::atol(ReadText(pidFile).c_str()));
    if (child > 0) ::kill(child, SIGKILL);
    ::unlink(pidFile.c_str());
}

}  // namespace
