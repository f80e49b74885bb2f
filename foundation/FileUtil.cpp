#include "foundation/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one path

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileReadResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string* out, int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    *error = 0;
    out->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return *error == ENOENT ? FileReadResult::Missing : FileReadResult::Failed;
    }
    struct stat st {};
    FileReadResult result = FileReadResult::Read;
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        result = FileReadResult::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        result = FileReadResult::NotRegular;
    } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        result = FileReadResult::TooLarge;
    }
    if (result == FileReadResult::Read) {
        // The size may change while the file is read: never take more than the limit.
        const size_t limit = maxBytes + 1;
        out->resize(std::min(static_cast<size_t>(st.st_size), maxBytes) + 1);
        size_t done = 0;
        while (true) {
            if (done == out->size()) {
                if (out->size() >= limit) break;
                out->resize(std::min(out->size() * 2, limit));
            }
            const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *error = errno;
                result = FileReadResult::Failed;
            }
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (result == FileReadResult::Read && done > maxBytes) result = FileReadResult::TooLarge;
        out->resize(result == FileReadResult::Read ? done : 0);
    }
    ::close(fd);
    return result;
}

std::string DescribeFileRead(FileReadResult result, int error) {
    switch (result) {
        case FileReadResult::Read:
            return "was read";
        case FileReadResult::Missing:
            return "does not exist";
        case FileReadResult::NotRegular:
            return "is not a regular file";
        case FileReadResult::TooLarge:
            return "is too large";
        case FileReadResult::Failed:
            break;
    }
    return "cannot be read (" + std::string(error ? std::strerror(error) : "unknown error") + ")";
}

std::string ResolveLinkChain(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return "";
        link.resize(static_cast<size_t>(n));
        if (link[0] == '/') {
            current = link;
        } else {
            const std::string folder = FolderOf(current);
            current = (folder == "/" ? "" : folder) + "/" + link;
        }
    }
    return "";
}

bool CFileReplacement::Begin(const std::string& path, mode_t newFileMode) {
    Abandon();
    target_ = ResolveLinkChain(path);
    if (target_.empty() || target_.back() == '/') return false;
    struct stat st {};
    keepMode_ = false;
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        keepMode_ = S_ISREG(st.st_mode);
        mode_ = st.st_mode & 07777;
    }
    const std::string folder = FolderOf(target_);
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 20; ++attempt) {
        temp_ = (folder == "/" ? "" : folder) + "/.telv-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter++) + "-" + std::to_string(random() % 1000000) + ".part";
        // A file that will take an existing file's mode stays private until then.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode_ ? 0600 : newFileMode);
        if (fd_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    temp_.clear();
    return false;
}

bool CFileReplacement::Write(const char* data, size_t size) {
    if (fd_ < 0) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CFileReplacement::Commit() {
    if (fd_ < 0) return false;
    bool ok = (!keepMode_ || ::fchmod(fd_, mode_) == 0) && ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) temp_.clear();
    Abandon();
    return ok;
}

void CFileReplacement::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}
