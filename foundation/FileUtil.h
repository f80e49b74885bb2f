#pragma once
// Reading and replacing files that belong to the user (settings, exports, CA files). A file is read
// only when it is a regular file of bounded size, so a device or a FIFO named by mistake can neither
// block nor flood the program; a file is replaced only whole, through a temporary file beside the
// real file (behind any symbolic link) and a rename, keeping the file's mode.
#include <sys/types.h>

#include <string>

enum class FileReadResult { Read, Missing, NotRegular, TooLarge, Failed };

// Reads the whole file into *out when it is a regular file of at most maxBytes bytes. Opening never
// waits (a FIFO with no writer is reported as NotRegular at once). *error gets errno for Failed.
FileReadResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string* out, int* error = nullptr);
// Why a read gave `result`, as a phrase for a message ("is not a regular file").
std::string DescribeFileRead(FileReadResult result, int error = 0);

// The file that writing to `path` must replace: `path` itself, or the end of its chain of symbolic
// links, also when that end does not exist yet. "" for a chain that does not end (a loop).
std::string ResolveLinkChain(const std::string& path);

// One replacement of a file: the data goes to a temporary file in the real file's folder, is synced,
// and only then takes the real file's place by a rename, after which the folder is synced too. Where
// the file system allows it the temporary file has no name until it is complete (O_TMPFILE), so a
// writer killed half way leaves nothing; elsewhere it is a named ".telv-<pid>-<n>-<n>.part" file. A
// replacement that is not committed leaves the old file untouched and no temporary file behind.
class CFileReplacement {
  public:
    CFileReplacement() = default;
    ~CFileReplacement() { Abandon(); }
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // Opens the temporary file beside the file behind `path`. An existing file keeps its mode; a new
    // one gets newFileMode less the umask. False when `path` names a folder or the folder is missing,
    // and once AbandonUnfinishedReplacements has run.
    bool Begin(const std::string& path, mode_t newFileMode);
    bool Write(const char* data, size_t size);
    bool Write(const std::string& data) { return Write(data.data(), data.size()); }
    // Flushes to the disk, puts the file in the real file's place and syncs the folder.
    bool Commit();
    void Abandon();
    // The errno of the step that failed last (EFBIG past the file-size limit, ENOSPC on a full
    // disk); 0 when none did.
    int Error() const { return error_; }
    // Whether the temporary file has no name (for tests: which kind the folder allows).
    bool Unnamed() const { return unnamed_; }

  private:
    bool Fail();  // records errno, abandons the file and returns false
    bool OpenNamed(const std::string& folder, mode_t mode);
    bool LinkUnnamed(const std::string& folder);

    std::string target_;
    std::string temp_;  // the temporary file's name while it has one
    int fd_ = -1;
    bool unnamed_ = false;
    bool keepMode_ = false;
    mode_t mode_ = 0;
    int error_ = 0;
};

// For the end of the program, when writers that did not end in time are left behind: removes the
// named temporary files of every replacement not committed yet, and refuses new replacements.
void AbandonUnfinishedReplacements();

// Tests meet a file system without unnamed temporary files: with true, every replacement uses a
// named one.
void UseNamedTemporaryFilesForTests(bool named);

// Whether `name` is a temporary file of a replacement (".telv-<pid>-<n>-<n>.part"), and whose.
bool IsReplacementTempName(const std::string& name, long* writerPid = nullptr);
// Removes from `folder` (not below it) the temporary files of replacements whose process has gone,
// left by a save that was killed; every other file stays, a running process's too. Returns how many
// went.
int RemoveLeftoverReplacements(const std::string& folder);
