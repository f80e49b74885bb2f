/*
 * Checks that a local path is absolute and exists, then opens it through a replaceable opener or
 * by spawning xdg-open.
 */
#include "platform/OpenFile.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/Process.h"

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
        // The opener runs while the mutex is held, so a concurrent SetLocalFileOpener waits until
        // it returns.
        if (g_opener) return g_opener(absolutePath);
    }
    return SpawnProgram("xdg-open", {absolutePath});
}

void SetLocalFileOpener(LocalFileOpener opener) {
    std::lock_guard<std::mutex> hold(g_openerMutex);
    g_opener = std::move(opener);
}

}  // namespace platform
