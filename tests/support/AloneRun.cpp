/*
 * Reruns the current gtest case in a fresh copy of the test binary and judges it by the child's
 * exit status. RanAlone decides whether a rerun is needed through IsAlone and RunsThisTestAlone.
 * StartAlone spawns /proc/self/exe with a filter naming only the running test and the TELV_ALONE=1
 * marker. WaitForChild reaps the child within a deadline and kills it past that. The marker makes
 * the child run the body itself instead of spawning again.
 */
#include "tests/support/AloneRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace testkit {
namespace {

// IsAlone accepts only the exact value "1". StartAlone drops every inherited entry starting with
// this name before adding its own.
constexpr const char* kAloneVariable = "TELV_ALONE";
// Far above what one test takes on a loaded machine, below ctest's time-out of the whole case.
constexpr int kAloneDeadlineMs = 270000;

}  // namespace

bool IsAlone() {
    const char* value = std::getenv(kAloneVariable);
    return value && std::strcmp(value, "1") == 0;
}

bool RunsThisTestAlone() {
    // Both conditions are needed: a filter that selects one test would still run it more than once
    // in this process under --gtest_repeat above 1.
    return ::testing::UnitTest::GetInstance()->test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1;
}

int ThreadsOfThisProcess() {
    // When /proc/self/task cannot be opened or iteration fails, the count reached so far is
    // returned, which is 0 if it never opened.
    int threads = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++threads;
    return threads;
}

pid_t StartAlone(const std::vector<std::string>& env, bool quiet) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // current_test_info is null outside a running test, so there is no name to filter on.
    if (!test) return -1;
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return -1;
    std::vector<std::string> args = {
        self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    std::vector<std::string> vars = {std::string(kAloneVariable) + "=1"};
    vars.insert(vars.end(), env.begin(), env.end());
    // Entries beginning with the marker name are skipped, longer names sharing that start
    // included. This keeps the single marker added first, followed by the caller's entries and
    // then the inherited ones.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, kAloneVariable, std::strlen(kAloneVariable)) == 0) continue;
        vars.push_back(*e);
    }
    std::vector<char*> argv, envp;
    // argv and envp point into the strings of args and vars, so those vectors must stay unchanged
    // until posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Whatever this process printed so far must not be printed again by the child.
    std::fflush(nullptr);
    pid_t child = -1;
    const int rc = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? child : -1;
}

bool WaitForChild(pid_t child, int timeoutMs, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // With WNOHANG, waitpid returns 0 while the child runs and -1 on error, in which case
        // false comes back without any kill. The deadline is checked between 5 ms sleeps.
        const pid_t done = waitpid(child, status, WNOHANG);
        if (done == child) return true;
        if (done < 0) return false;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The blocking waitpid reaps the killed child so no zombie remains; *status then records the
    // signal, yet false is returned.
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

bool RanAlone() {
    if (IsAlone() || RunsThisTestAlone()) return false;
    const pid_t child = StartAlone();
    EXPECT_GT(child, 0) << "the test program could not be started again";
    // The failed start is already recorded by EXPECT_GT, so true still tells the caller to skip
    // the body.
    if (child <= 0) return true;
    int status = 0;
    if (!WaitForChild(child, kAloneDeadlineMs, &status)) {
        ADD_FAILURE() << "the run of its own did not end";
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run of its own failed (above), wait status " << status;
    return true;
}

}  // namespace testkit
