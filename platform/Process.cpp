#include "platform/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Text.h"
#include "platform/Threads.h"

extern char** environ;

namespace platform {
namespace {
std::mutex g_openerMutex;
WebPageOpener g_opener;  // guarded by g_openerMutex

// How often a reaper looks whether its child has ended; between looks it sleeps interruptibly.
constexpr int64_t kReapSliceMs = 250;

struct SignalsAtStart {
    SignalsAtStart() {
        IgnoreSigpipe();
        IgnoreFileSizeSignal();
    }
} g_signalsAtStart;

// The child's signals as a freshly started program has them: nothing ignored, nothing caught,
// nothing blocked, whatever this program or whoever started it changed.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        ok_ = posix_spawnattr_init(&attr_) == 0;
        if (!ok_) return;
        sigset_t all, none;
        // Every signal: sigfillset leaves out the C library's own two, which its posix_spawn would
        // then hand on as ignored.
        std::memset(&all, 0xff, sizeof all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        sigemptyset(&none);
        ok_ = posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
              posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
              posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attr_; }

  private:
    posix_spawnattr_t attr_;
    bool ok_ = false;
};

void Reap(pid_t pid) {
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) return;
        // False once the program shuts down: the child is the system's to reap after the end.
        if (ended == 0 && !Sleep(kReapSliceMs)) return;
    }
}

}  // namespace

void IgnoreSigpipe() { signal(SIGPIPE, SIG_IGN); }

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

bool SpawnProgram(const std::string& program, const std::vector<std::string>& args) {
    if (program.empty()) return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const SpawnAttributes attributes;
    if (!attributes.ok()) return false;
    pid_t pid = 0;
    const bool searchPath = program.find('/') == std::string::npos;
    const int rc = searchPath
                       ? posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), environ)
                       : posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
    if (rc != 0) return false;
    // A refusal is said by StartThread; the child runs all the same.
    StartThread("reaper of " + program, [pid] { Reap(pid); });
    return true;
}

bool LaunchProgram(const std::string& absolutePath, const std::vector<std::string>& args) {
    if (absolutePath.empty() || absolutePath[0] != '/') return false;
    return SpawnProgram(absolutePath, args);
}

bool OpenWebPage(const std::string& url) {
    const std::string lower = AsciiLower(url);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
    {
        std::lock_guard<std::mutex> hold(g_openerMutex);
        if (g_opener) return g_opener(url);
    }
    return SpawnProgram("xdg-open", {url});
}

void SetWebPageOpener(WebPageOpener opener) {
    std::lock_guard<std::mutex> hold(g_openerMutex);
    g_opener = std::move(opener);
}

}  // namespace platform
