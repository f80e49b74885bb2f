// The system's requests to end the program are noted, not obeyed at once; a second one is obeyed.
// Each case runs in a process of its own, since handlers and the noted signal are the process's.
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

#include "platform/Process.h"
#include "platform/Signals.h"

namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

struct SignalPair {
    int first, second;
};

TEST(CloseSignals, TheFirstIsNotedForTheLoopAndTheSecondEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SignalPair pairs[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGHUP, SIGTERM}, {SIGTERM, SIGINT}};
    for (const SignalPair& pair : pairs) {
        SCOPED_TRACE(std::string(strsignal(pair.first)) + " then " + strsignal(pair.second));
        EXPECT_EXIT(
            {
                if (!platform::InstallCloseSignals()) std::_Exit(2);
                if (Readable(platform::CloseSignalFd())) std::_Exit(3);
                ::raise(pair.first);
                // Still here, the loop's pipe readable, the signal named once.
                if (!Readable(platform::CloseSignalFd())) std::_Exit(4);
                if (platform::TakeCloseSignal() != pair.first) std::_Exit(5);
                if (Readable(platform::CloseSignalFd())) std::_Exit(6);
                ::raise(pair.second);
                std::_Exit(7);
            },
            ::testing::KilledBySignal(pair.second), "");
    }
}

TEST(CloseSignals, OnceTheCloseHasBegunTheFirstSignalEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!platform::InstallCloseSignals()) std::_Exit(2);
            platform::NoteCloseBegun();
            ::raise(SIGTERM);
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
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
