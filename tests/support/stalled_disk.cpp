// Loaded into the real program (LD_PRELOAD) to stand for a disk that stops answering, as a network
// share does: an fsync of a file in $TELV_STALLED_FOLDER never returns. Before it stalls it creates
// $TELV_STALLED_MARKER, so a test knows the writer is half way: every byte written, nothing renamed.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    const char* folder = std::getenv("TELV_STALLED_FOLDER");
    const char* marker = std::getenv("TELV_STALLED_MARKER");
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (folder && marker && n > 0 && std::strncmp(target, folder, std::strlen(folder)) == 0 &&
        target[std::strlen(folder)] == '/') {
        const int made = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (made >= 0) ::close(made);
        for (;;) ::pause();
    }
    return real ? real(fd) : -1;
}
