#include "platform/OpenFile.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {
namespace {
std::mutex g_openerMutex;
LocalFileOpener g_opener;  // guarded by g_openerMutex
}  // namespace

bool OpenLocalFile(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/') return false;
    struct stat info {};
    if (::stat(absolutePath.c_str(), &info) != 0) return false;
    {
        std::lock_guard<std::mutex> hold(g_openerMutex);
        if (g_opener) return g_opener(absolutePath);
    }
    const std::string program = "xdg-open";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(absolutePath.c_str()),
                               nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reaped in the background so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

void SetLocalFileOpener(LocalFileOpener opener) {
    std::lock_guard<std::mutex> hold(g_openerMutex);
    g_opener = std::move(opener);
}

}  // namespace platform
