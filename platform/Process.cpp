#include "platform/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/Text.h"

extern char** environ;

namespace platform {
namespace {
std::mutex g_openerMutex;
WebPageOpener g_opener;  // guarded by g_openerMutex

struct SignalsAtStart {
    SignalsAtStart() {
        IgnoreSigpipe();
        IgnoreFileSizeSignal();
    }
} g_signalsAtStart;

bool Spawn(const std::string& file, const std::vector<std::string>& args, bool searchPath) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The signals this program ignores are the child's business again.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = searchPath ? posix_spawnp(&pid, file.c_str(), nullptr, &attr, argv.data(), environ)
                              : posix_spawn(&pid, file.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Reap the child in the background so it leaves no zombie; without a thread for that, the
    // child stays a zombie until the program ends, which is all that is lost.
    try {
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no thread to wait for %s: %s\n", file.c_str(), e.what());
    }
    return true;
}
}  // namespace

void IgnoreSigpipe() { signal(SIGPIPE, SIG_IGN); }

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

bool LaunchProgram(const std::string& absolutePath, const std::vector<std::string>& args) {
    if (absolutePath.empty() || absolutePath[0] != '/') return false;
    return Spawn(absolutePath, args, false);
}

bool OpenWebPage(const std::string& url) {
    const std::string lower = AsciiLower(url);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
    {
        std::lock_guard<std::mutex> hold(g_openerMutex);
        if (g_opener) return g_opener(url);
    }
    return Spawn("xdg-open", {url}, true);
}

void SetWebPageOpener(WebPageOpener opener) {
    std::lock_guard<std::mutex> hold(g_openerMutex);
    g_opener = std::move(opener);
}

}  // namespace platform
