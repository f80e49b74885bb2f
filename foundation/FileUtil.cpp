#include "foundation/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

namespace {
constexpr const char* kTempPrefix = ".telv-";
constexpr const char* kTempSuffix = ".part";

// Decimal digits only, at least one.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}
}  // namespace

bool IsReplacementTempName(const std::string& name, long* writerPid) {
    const std::string prefix = kTempPrefix, suffix = kTempSuffix;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t first = middle.find('-');
    const size_t second = first == std::string::npos ? first : middle.find('-', first + 1);
    if (second == std::string::npos) return false;
    const std::string pid = middle.substr(0, first);
    if (!IsNumber(pid) || pid.size() > 9 || !IsNumber(middle.substr(first + 1, second - first - 1)) ||
        !IsNumber(middle.substr(second + 1)))
        return false;
    if (writerPid) *writerPid = std::stol(pid);
    return true;
}

int RemoveLeftoverReplacements(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        if (!IsReplacementTempName(entry->d_name, &pid)) continue;
        // A writer that still runs (another copy of the program, mid-save) keeps its file.
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        removed += ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0;
    }
    ::closedir(dir);
    return removed;
}

bool CFileReplacement::Fail() {
    error_ = errno;
    Abandon();
    return false;
}

bool CFileReplacement::Begin(const std::string& path, mode_t newFileMode) {
    Abandon();
    error_ = 0;
    target_ = ResolveLinkChain(path);
    if (target_.empty() || target_.back() == '/') {
        error_ = target_.empty() ? ELOOP : EISDIR;
        return false;
    }
    struct stat st {};
    keepMode_ = false;
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error_ = EISDIR;
            return false;
        }
        keepMode_ = S_ISREG(st.st_mode);
        mode_ = st.st_mode & 07777;
    }
    const std::string folder = FolderOf(target_);
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 20; ++attempt) {
        temp_ = (folder == "/" ? "" : folder) + "/" + kTempPrefix + std::to_string(::getpid()) + "-" +
                std::to_string(counter++) + "-" + std::to_string(random() % 1000000) + kTempSuffix;
        // A file that will take an existing file's mode stays private until then.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode_ ? 0600 : newFileMode);
        if (fd_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    error_ = errno;
    temp_.clear();
    return false;
}

bool CFileReplacement::Write(const char* data, size_t size) {
    if (fd_ < 0) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail();
        if (n == 0) {
            errno = EIO;
            return Fail();
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CFileReplacement::Commit() {
    if (fd_ < 0) return false;
    if ((keepMode_ && ::fchmod(fd_, mode_) != 0) || ::fsync(fd_) != 0) return Fail();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) return Fail();
    temp_.clear();
    return true;
}

void CFileReplacement::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}
