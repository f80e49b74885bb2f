#include "platform/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

// Read and written inside the handler: lock-free atomics and plain ints set before it is installed.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
std::atomic<int> g_noted{0};
std::atomic<bool> g_closeBegun{false};
int g_pipe[2] = {-1, -1};

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnCloseSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    // Only the first one wakes the loop; a burst, or a signal during the close, adds nothing.
    if (!g_closeBegun.load() && g_noted.compare_exchange_strong(none, signal)) {
        const char byte = 1;
        // The pipe never blocks; a full one is already readable.
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    }
    errno = savedErrno;
}

void SetDefaultActions() {
    for (int signal : kCloseSignals) ::signal(signal, SIG_DFL);
}

}  // namespace

bool InstallCloseSignals() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = OnCloseSignal;
        ::sigemptyset(&action.sa_mask);
        // A signal that arrives while another is handled waits, so the two never race on the flag.
        for (int signal : kCloseSignals) ::sigaddset(&action.sa_mask, signal);
        action.sa_flags = SA_RESTART;
        installed = true;
        for (int signal : kCloseSignals) installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
        // Half installed would swallow some signals with nobody to act on them.
        if (!installed) SetDefaultActions();
    });
    return installed;
}

int CloseSignalFd() { return g_pipe[0]; }

bool CloseSignalNoted() { return g_noted.load() != 0; }

int TakeCloseSignal() {
    char bytes[16];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    return g_noted.load();
}

void NoteCloseBegun() { g_closeBegun = true; }

int TakeDownCloseSignals() {
    // Defaults first: a signal after this ends the process, one before it is in g_noted.
    SetDefaultActions();
    return TakeCloseSignal();
}

}  // namespace platform
