/*
 * DbTest puts a RecordingNotifier and a SQL error reporter into process-wide hooks in SetUp and
 * clears both in TearDown, so a test can read back which messages and SQL error texts the code
 * under test produced. TempFolder gives each fixture a folder of its own that is deleted along
 * with it. The free functions write and read files byte for byte, and ReadSchema reads a database
 * through the external sqlite3 program in a shell, quoting the path so names with blanks or quotes
 * arrive whole.
 */
#pragma once
// Helpers for the foundation's file and database tests: a private temporary folder, environment
// overrides, a notifier that records messages and a capture of SQL error reports.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/SqlStatement.h"
#include "platform/UserNotifier.h"

namespace telv_test {

class TempFolder {
  public:
    TempFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "telv-db-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so templ then names the created folder; if it
        // fails, path_ stays empty.
        if (::mkdtemp(templ.data())) path_ = templ;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor; an
        // empty path_ removes nothing.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Returns a plain string joined with "/", so temp / "home" gives "<path>/home".
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets (or, for nullptr, removes) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is saved before it is overwritten; a null old_ means the variable was
        // unset, which is not the same as set to empty.
        if (const char* old = std::getenv(name)) old_ = std::make_unique<std::string>(old);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores exactly what the constructor found: the saved value, or no variable at all.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::unique_ptr<std::string> old_;
};

struct ShownMessage {
    std::string text;
    std::string caption;  // "" for the styled box
};

// Every member takes lock_, so program threads may report while the test reads.
class RecordingNotifier : public platform::IUserNotifier {
  public:
    void ShowPlainMessage(const std::string& text, const std::string& caption) override {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back({text, caption});
    }
    void ShowStyledMessage(const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back({text, ""});
    }
    void RequestQuit() override {
        std::lock_guard<std::mutex> hold(lock_);
        ++quitRequests_;
    }
    // Returns a copy, so callers iterate without holding the lock.
    std::vector<ShownMessage> Messages() const {
        std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : Messages()) out.push_back(m.text);
        return out;
    }
    int QuitRequests() const {
        std::lock_guard<std::mutex> hold(lock_);
        return quitRequests_;
    }

  private:
    // mutable so the const readers can lock it.
    mutable std::mutex lock_;
    std::vector<ShownMessage> messages_;
    int quitRequests_ = 0;
};

// Installs a recording notifier and an error-report capture; both are removed again at the end.
class DbTest : public ::testing::Test {
  protected:
    // The reporter captures this, so TearDown must clear it before the fixture is destroyed or a
    // late report would write into a dead object.
    void SetUp() override {
        notifier = std::make_shared<RecordingNotifier>();
        platform::SetUserNotifier(notifier);
        SetSqlErrorReporter([this](std::string text) {
            std::lock_guard<std::mutex> hold(reportLock);
            reports.push_back(std::move(text));
        });
    }
    void TearDown() override {
        SetSqlErrorReporter(nullptr);
        platform::SetUserNotifier(nullptr);
    }
    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> hold(reportLock);
        return reports;
    }

    TempFolder temp;
    std::shared_ptr<RecordingNotifier> notifier;
    // Guards reports, because the reporter may be called from any thread.
    std::mutex reportLock;
    std::vector<std::string> reports;
};

// Output of a shell command (the sqlite3 program reads files back the way a user would).
inline std::string RunCommand(const std::string& command) {
    std::string out;
    // If popen fails the result is empty; the command's exit status is never checked.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

inline std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    // Each quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string ReadSchema(const std::string& dbFile) {
    return RunCommand("sqlite3 " + ShellQuote(dbFile) + " .schema");
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream writes and closes at the end of the statement.
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty string, because the stream fails at once.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status makes a dangling link count as existing; an error reads as not existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

inline unsigned Mode(const std::string& path) {
    struct stat st {};
    // Keeps the permission bits plus setuid, setgid and sticky; gives 0 when stat fails, and stat
    // follows links.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace telv_test
