#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Threads.h"

TEST(Utf, RoundTripsNonAsciiText) {
    const std::string samples[] = {"", "plain", "café 'x' 日本", "𝄞 music", "\xE2\x80\xAB\xD8\xB9\xE2\x80\xAC\xE2\x80\x8E"};
    for (const auto& s : samples) EXPECT_EQ(platform::WideToUtf8(platform::Utf8ToWide(s)), s) << s;
    EXPECT_EQ(platform::Utf8ToWide("日本"), L"日本");
}

TEST(Utf, InvalidInputBecomesReplacementCharacter) {
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},           // byte that never starts a sequence
        {"a\xC3", L"a\uFFFD"},                // truncated at the end
        {"\xE6\x97" "x", L"\uFFFDx"},         // truncated before ASCII: the ASCII survives
        {"\xC0\xAF", L"\uFFFD\uFFFD"},        // overlong form
        {"\xED\xA0\x80", L"\uFFFD"},          // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},      // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToWide(c.in), c.out) << c.in;
    EXPECT_EQ(platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, AsciiLowerAndCSpace) {
    EXPECT_EQ(platform::AsciiLower("MailTo:ÉX"), "mailto:Éx");
    for (char c : std::string(" \t\n\v\f\r")) EXPECT_TRUE(platform::IsCSpace(c));
    EXPECT_FALSE(platform::IsCSpace(0xA0));
    EXPECT_FALSE(platform::IsCSpace('x'));
}

TEST(Threads, SleepEndsEarlyWhenFlagClears) {
    // Shared, not on the stack: should the join give up, the thread may still read the flags.
    struct Flags {
        std::atomic<bool> running{true};
        std::atomic<bool> finished{false};
    };
    auto flags = std::make_shared<Flags>();
    platform::StartThread("sleeper", [flags] {
        platform::Sleep(8LL * 3600 * 1000, &flags->running);
        flags->finished = true;
    });
    flags->running = false;
    platform::WakeSleepers();
    EXPECT_TRUE(platform::JoinAllThreads(5000));
    EXPECT_TRUE(flags->finished);
}

TEST(Threads, ShutdownWakesSleepersAndJoinIsBounded) {
    for (int i = 0; i < 8; ++i) platform::StartThread("worker", [] { platform::Sleep(8LL * 3600 * 1000); });
    platform::StartThread("thrower", [] { throw std::runtime_error("boom"); });
    platform::RequestShutdown();
    EXPECT_TRUE(platform::JoinAllThreads(5000));
    EXPECT_EQ(platform::RunningThreadCount(), 0);
    EXPECT_FALSE(platform::Sleep(1000));
}

// The thread the join gives up on goes on after the test: what it touches is shared with it, and
// the test sees it end before its own end, so it never outlives the process either.
TEST(Threads, JoinGivesUpOnAStuckThread) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;   // guarded by mutex
        bool ended = false;  // guarded by mutex
    };
    // Its destructor runs at the thread's exit, after the registry has seen the thread end.
    struct EndSignal {
        std::shared_ptr<Gate> gate;
        ~EndSignal() {
            if (!gate) return;
            std::lock_guard<std::mutex> hold(gate->mutex);
            gate->ended = true;
            gate->changed.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    platform::StartThread("stuck", [gate] {
        thread_local EndSignal endSignal;
        endSignal.gate = gate;
        std::unique_lock<std::mutex> hold(gate->mutex);
        gate->changed.wait(hold, [&] { return gate->open; });
    });
    EXPECT_FALSE(platform::JoinAllThreads(100));

    std::unique_lock<std::mutex> hold(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    EXPECT_TRUE(gate->changed.wait_for(hold, std::chrono::seconds(30), [&] { return gate->ended; }));
}

namespace {

struct ProcessMemory {
    long mappings = 0;  // lines of /proc/self/maps
    long vmSizeKb = 0;  // VmSize of /proc/self/status
};

ProcessMemory ReadProcessMemory() {
    ProcessMemory m;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) ++m.mappings;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) m.vmSizeKb = std::stol(line.substr(7));
    return m;
}

bool PollUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

// A finished thread is joined without anyone asking: without that each one kept its stack mapping
// until the close, and a program left running for days ran out of mappings.
TEST(Threads, FinishedThreadsGiveBackTheirStacks) {
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto runShortThreads = [&](int count) {
        const int target = ended->load() + count;
        for (int i = 0; i < count; ++i) ASSERT_TRUE(platform::StartThread("short", [ended] { ++*ended; }));
        ASSERT_TRUE(PollUntil([&] { return ended->load() == target && platform::RunningThreadCount() == 0; }, 60000));
    };
    // The allocator's thread arenas (up to eight per core, 64 MiB of address space each) and its
    // stack cache settle in a first round.
    runShortThreads(2000);
    const ProcessMemory before = ReadProcessMemory();
    runShortThreads(2000);
    // Unjoined, the 2,000 would hold about 4,000 mappings and 16 GB of address space. The margin
    // leaves room for the sanitizers' own bookkeeping, which splits a few mappings; the thread
    // sanitizer splits its shadow into hundreds more under load, so there the 16 GB tells alone.
#if defined(__SANITIZE_THREAD__)
    constexpr long kMappingMargin = 1000000;
#else
    constexpr long kMappingMargin = 250;
#endif
    constexpr long kVmMarginKb = 128 * 1024;
    ProcessMemory after;
    const bool settled = PollUntil(
        [&] {
            after = ReadProcessMemory();
            return after.mappings <= before.mappings + kMappingMargin &&
                   after.vmSizeKb <= before.vmSizeKb + kVmMarginKb;
        },
        20000);
    EXPECT_TRUE(settled) << "mappings " << before.mappings << " -> " << after.mappings << ", VmSize "
                         << before.vmSizeKb << " kB -> " << after.vmSizeKb << " kB";
    EXPECT_TRUE(platform::JoinAllThreads(5000));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A thread the system cannot give a stack is a result for the caller, not an exception.
TEST(Threads, StartFailureIsReportedToTheCaller) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const ProcessMemory now = ReadProcessMemory();
            // Room for a little heap, none for another 8 MiB stack.
            const rlim_t limit = static_cast<rlim_t>(now.vmSizeKb + 2048) * 1024;
            rlimit cap{};
            cap.rlim_cur = cap.rlim_max = limit;
            if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
            bool ran = false;
            const bool started = platform::StartThread("no room", [&ran] { ran = true; });
            std::_Exit(!started && !ran ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "could not start");
}
#endif

// Bounds come from a real stopwatch read around the ticks, so a preempted test only widens them.
TEST(Clock, ScaledTimeRunsFasterAndTickNeverGoesBack) {
    using std::chrono::steady_clock;
    auto realMsSince = [](steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start).count();
    };
    const uint32_t t0 = platform::GetTickCount();
    platform::SetTimeScale(1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t t1 = platform::GetTickCount();
    EXPECT_GE(t1 - t0, 10000u);
    platform::SetTimeScale(1.0);
    const auto realStart = steady_clock::now();
    const uint32_t t2 = platform::GetTickCount();
    EXPECT_GE(static_cast<int32_t>(t2 - t1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t t3 = platform::GetTickCount();
    EXPECT_GE(t3 - t2, 19u);
    EXPECT_LE(static_cast<int64_t>(t3 - t2), realMsSince(realStart) + 2);
    EXPECT_EQ(platform::ToRealMs(60000), 60000);
}

TEST(Process, OnlyWebAddressesAreOpened) {
    std::vector<std::string> opened;
    platform::SetWebPageOpener([&](const std::string& u) {
        opened.push_back(u);
        return true;
    });
    EXPECT_TRUE(platform::OpenWebPage("https://example.test/a"));
    EXPECT_TRUE(platform::OpenWebPage("HTTP://example.test/"));
    EXPECT_FALSE(platform::OpenWebPage("file:///etc/passwd"));
    EXPECT_FALSE(platform::OpenWebPage("javascript:alert(1)"));
    EXPECT_FALSE(platform::LaunchProgram("relative/updater"));
    EXPECT_EQ(opened.size(), 2u);
    platform::SetWebPageOpener(nullptr);
}
