/*
 * Provides bounded reads of regular files and whole-file replacement through a temporary file and
 * a rename. ReadRegularFile opens without blocking, checks the type and size with fstat, and then
 * reads under a hard cap. CFileReplacement resolves the target's link chain in Begin and writes
 * either to an unnamed O_TMPFILE file, when /proc lets it be linked later, or to a named temporary
 * file. Commit then sets the mode, syncs, links the file if needed, renames it and syncs the
 * folder. Named temporary files are kept in a process-wide set under a mutex, which
 * AbandonUnfinishedReplacements empties, and RemoveLeftoverReplacements finds those of dead
 * processes by parsing their names.
 */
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
#include <mutex>
#include <random>
#include <set>

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one path

std::string FolderOf(const std::string& path) {
    // With no slash the file lives in the current folder. A path directly under the root keeps "/"
    // rather than "": "/a" gives "/" and "a/b" gives "a".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileReadResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string* out, int* error) {
    int ignored = 0;
    // A null error pointer is pointed at a local, so the code below can always write through it.
    if (!error) error = &ignored;
    *error = 0;
    out->clear();
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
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
        // The buffer starts one byte past the expected size, capped at maxBytes, so a file that
        // grew since fstat shows up as extra data. limit is maxBytes + 1, enough to tell an
        // oversized file from one of exactly maxBytes.
        out->resize(std::min(static_cast<size_t>(st.st_size), maxBytes) + 1);
        size_t done = 0;
        while (true) {
            // A full buffer doubles, up to limit. For example, with maxBytes 10 and a stat size of
            // 4 the buffer starts at 5. If the file is now 12 bytes, it grows to 10 and then 11,
            // and reading stops at done = 11, which is TooLarge below.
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
            // Zero means end of file. A negative result, with its error recorded above, also ends
            // the loop.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (result == FileReadResult::Read && done > maxBytes) result = FileReadResult::TooLarge;
        // Any outcome but a full read leaves *out empty, so a caller never sees part of a file.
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
    // Failed falls through to here, as does any value outside the enum.
    return "cannot be read (" + std::string(error ? std::strerror(error) : "unknown error") + ")";
}

std::string ResolveLinkChain(const std::string& path) {
    std::string current = path;
    // hop <= kMaxLinkHops allows 41 checks, so a chain of exactly 40 links resolves and one more
    // gives "".
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        // A name that does not exist, or is not a link, ends the chain. This is how a target not
        // yet created is still returned.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // A link's st_size is the length of its target; a size of 0 gets a 4096-byte guess. The
        // extra byte lets a cut-short readlink (n equal to the size) be told apart.
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return "";
        link.resize(static_cast<size_t>(n));
        if (link[0] == '/') {
            current = link;
        } else {
            const std::string folder = FolderOf(current);
            // A relative target is taken from the link's own folder; the root case avoids "//".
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
    // There must be something between prefix and suffix. For example, ".telv-12-3-456789.part"
    // gives middle "12-3-456789" and pid 12.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t first = middle.find('-');
    const size_t second = first == std::string::npos ? first : middle.find('-', first + 1);
    if (second == std::string::npos) return false;
    const std::string pid = middle.substr(0, first);
    // Nine digits at most keep std::stol within even a 32-bit long. A fourth dash fails the last
    // field's digit test.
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
        // AT_SYMLINK_NOFOLLOW with S_ISREG leaves alone a link or folder that happens to carry a
        // matching name.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Counts only the unlinks that succeeded.
        removed += ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0;
    }
    ::closedir(dir);
    return removed;
}

namespace {

// The named temporary files that exist now; guarded by g_tempLock.
std::mutex g_tempLock;
// Only named temporary files enter this set; an unnamed one gets its name only in LinkUnnamed.
std::set<std::string> g_tempFiles;
bool g_replacementsEnded = false;  // guarded by g_tempLock

// Records a name the caller has just made; false (and the name is removed again) once the program
// has ended its replacements.
bool KeepTempName(const std::string& name) {
    std::lock_guard<std::mutex> hold(g_tempLock);
    // Tested under the same lock that AbandonUnfinishedReplacements holds, so each new name is
    // either in the set before the sweep or removed here.
    if (g_replacementsEnded) {
        ::unlink(name.c_str());
        return false;
    }
    g_tempFiles.insert(name);
    return true;
}

void ForgetTempName(const std::string& name) {
    std::lock_guard<std::mutex> hold(g_tempLock);
    g_tempFiles.erase(name);
}

bool ReplacementsEnded() {
    std::lock_guard<std::mutex> hold(g_tempLock);
    return g_replacementsEnded;
}

std::string NewTempName(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // The pid, a per-process counter and a random number keep names apart across threads and
    // processes. A clash still fails with EEXIST, and the callers then try again.
    return (folder == "/" ? "" : folder) + "/" + kTempPrefix + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + "-" + std::to_string(random() % 1000000) + kTempSuffix;
}

std::atomic<bool> g_namedForTests{false};

// An unnamed file gets its name through its descriptor's entry in /proc; without /proc it cannot.
bool CanLinkUnnamedFiles() {
    // Tested once and cached, while the test switch is read on every call so that tests can flip
    // it.
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can && !g_namedForTests;
}

// So that a power cut after the rename cannot bring back the old file; a folder the file system
// will not sync (some refuse) keeps the rename all the same.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void AbandonUnfinishedReplacements() {
    std::lock_guard<std::mutex> hold(g_tempLock);
    // The flag is set under the lock before the unlinks, so any later KeepTempName removes its own
    // file.
    g_replacementsEnded = true;
    for (const std::string& name : g_tempFiles) ::unlink(name.c_str());
    g_tempFiles.clear();
}

void UseNamedTemporaryFilesForTests(bool named) { g_namedForTests = named; }

bool CFileReplacement::Fail() {
    // errno is taken first, before the close and unlink in Abandon can change it.
    error_ = errno;
    Abandon();
    return false;
}

bool CFileReplacement::Begin(const std::string& path, mode_t newFileMode) {
    // Drops any earlier unfinished replacement on this object, so one object can be used again.
    Abandon();
    error_ = 0;
    if (ReplacementsEnded()) {
        error_ = ECANCELED;
        return false;
    }
    // Replacing the end of the chain, not the link, leaves symbolic links in place. "" means a
    // loop, and a trailing slash names a folder.
    target_ = ResolveLinkChain(path);
    if (target_.empty() || target_.back() == '/') {
        error_ = target_.empty() ? ELOOP : EISDIR;
        return false;
    }
    struct stat st {};
    keepMode_ = false;
    // When stat fails, as for a file not there yet, keepMode_ stays false and the file is created
    // with newFileMode.
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error_ = EISDIR;
            return false;
        }
        // A target that is not a regular file passes no mode on. The mask keeps the permission,
        // set-id and sticky bits.
        keepMode_ = S_ISREG(st.st_mode);
        mode_ = st.st_mode & 07777;
    }
    const std::string folder = FolderOf(target_);
    // A file that will take an existing file's mode stays private until then.
    const mode_t mode = keepMode_ ? 0600 : newFileMode;
    if (CanLinkUnnamedFiles()) {
        // Opening the folder with O_TMPFILE creates a file with no name in it. Where the file
        // system lacks support this fails, and the named route is taken.
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        unnamed_ = fd_ >= 0;
        if (unnamed_) return true;
    }
    return OpenNamed(folder, mode);
}

bool CFileReplacement::OpenNamed(const std::string& folder, mode_t mode) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        temp_ = NewTempName(folder);
        // O_EXCL makes the create fail on an existing name instead of opening that file. EEXIST
        // retries with a new name up to 20 times; any other error stops.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            // KeepTempName has already unlinked the file when replacements have ended, so only the
            // descriptor is left to close.
            if (KeepTempName(temp_)) return true;
            ::close(fd_);
            fd_ = -1;
            temp_.clear();
            error_ = ECANCELED;
            return false;
        }
        if (errno != EEXIST) break;
    }
    // errno is still that of the last open: the error that broke the loop, or EEXIST after 20
    // clashes.
    error_ = errno;
    temp_.clear();
    return false;
}

bool CFileReplacement::LinkUnnamed(const std::string& folder) {
    // The complete file gets a temporary name beside the real one, which the rename then replaces
    // in one step: a link cannot take the place of an existing file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string name = NewTempName(folder);
        // AT_SYMLINK_FOLLOW makes linkat follow the /proc entry to the open file itself and give
        // it the new name.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (!KeepTempName(name)) {
                // Set so that Fail in Commit records ECANCELED; the new name is already gone.
                errno = ECANCELED;
                return false;
            }
            temp_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool CFileReplacement::Write(const char* data, size_t size) {
    if (fd_ < 0) return false;
    while (size > 0) {
        // Loops over partial writes. A zero return would never progress, so it counts as EIO.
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
    // The kept mode is set before fsync, so it reaches the disk with the data; until here the file
    // was 0600.
    if ((keepMode_ && ::fchmod(fd_, mode_) != 0) || ::fsync(fd_) != 0) return Fail();
    const std::string folder = FolderOf(target_);
    if (unnamed_ && !LinkUnnamed(folder)) return Fail();
    // fd_ is cleared before close, so a failing close or rename does not lead Abandon to close the
    // descriptor twice. Abandon still unlinks temp_, which for an unnamed file LinkUnnamed has
    // just set.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) return Fail();
    // After the rename the temporary name is the real file's, so it is only forgotten, never
    // unlinked.
    ForgetTempName(temp_);
    temp_.clear();
    SyncFolder(folder);
    return true;
}

void CFileReplacement::Abandon() {
    // With fd_ -1 and temp_ empty, a second call does nothing, as when the destructor runs after
    // Commit or Fail.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        ForgetTempName(temp_);
    }
    temp_.clear();
    unnamed_ = false;
}
