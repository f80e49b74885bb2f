// The system's requests to end the program are noted, not obeyed at once: the first wakes the loop,
// every later one is ignored, and a loop that cannot watch takes the handlers down again. Each case
// runs in a process of its own, since handlers and the noted signal are the process's.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Signals.h"

namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// A logout's SIGTERM and the kernel's SIGHUP a moment later, a burst of a hundred, Ctrl+C pressed
// twice: the first is noted for the loop, once, and the process lives on through the rest.
TEST(CloseSignals, TheFirstIsNotedForTheLoopAndTheRestAreIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        std::vector<int> signals;
    } cases[] = {
        {"SIGTERM then SIGHUP", {SIGTERM, SIGHUP}},
        {"SIGINT twice", {SIGINT, SIGINT}},
        {"SIGHUP then SIGTERM", {SIGHUP, SIGTERM}},
        {"a hundred SIGTERMs", std::vector<int>(100, SIGTERM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (!platform::InstallCloseSignals()) std::_Exit(2);
                if (Readable(platform::CloseSignalFd()) || platform::CloseSignalNoted()) std::_Exit(3);
                ::raise(c.signals[0]);
                // Still here, the loop's pipe readable, the signal named once.
                if (!Readable(platform::CloseSignalFd()) || !platform::CloseSignalNoted()) std::_Exit(4);
                for (size_t i = 1; i < c.signals.size(); ++i) ::raise(c.signals[i]);
                if (platform::TakeCloseSignal() != c.signals[0]) std::_Exit(5);
                if (Readable(platform::CloseSignalFd())) std::_Exit(6);
                // Even after the loop has taken the first one.
                ::raise(c.signals.back());
                std::_Exit(Readable(platform::CloseSignalFd()) ? 7 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Once the close runs, the signal that would ask for it is ignored, the first one too.
TEST(CloseSignals, OnceTheCloseHasBegunASignalIsIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!platform::InstallCloseSignals()) std::_Exit(2);
            platform::NoteCloseBegun();
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            std::_Exit(Readable(platform::CloseSignalFd()) ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A loop that cannot watch the pipe takes the handlers down: the signal noted before is handed
// over, and the next one takes its default action instead of being swallowed.
TEST(CloseSignals, TakenDownTheyEndTheProcessAgainAndTheNotedOneIsHandedOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!platform::InstallCloseSignals()) std::_Exit(2);
            if (platform::TakeDownCloseSignals() != 0) std::_Exit(3);
            ::raise(SIGTERM);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(
        {
            if (!platform::InstallCloseSignals()) std::_Exit(2);
            ::raise(SIGHUP);
            if (platform::TakeDownCloseSignals() != SIGHUP) std::_Exit(3);
            ::raise(SIGINT);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// A write past the file-size limit is an error the writer sees, not the end of the process.
TEST(CloseSignals, AWritePastTheFileSizeLimitFailsWithEfbig) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_DFL);
            platform::IgnoreFileSizeSignal();
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1024;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
            FILE* file = std::tmpfile();
            if (!file) std::_Exit(3);
            const std::string block(4096, 'x');
            const ssize_t first = ::write(fileno(file), block.data(), block.size());
            const ssize_t second = ::write(fileno(file), block.data(), block.size());
            std::_Exit(first == 1024 && second == -1 && errno == EFBIG ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
