#pragma once
// The program's settings file, an ini-style text of "[section]" headers and "key=value" lines in
// UTF-8 (LF or CR LF). It stands where a desktop program keeps its registry profile; the UI stores
// its own state here too. Comments (";" or "#"), unknown lines and every line that was not changed
// survive a save as they were written. Thread-safe.
#include <mutex>
#include <string>
#include <vector>

class CSettingsFile {
  public:
    CSettingsFile() = default;
    explicit CSettingsFile(std::string path) : path_(std::move(path)) {}

    // Reads the file at `path` (replacing what is held). A missing file gives an empty store
    // and true. A file that exists but cannot be read whole (not a regular file, over 1 MiB,
    // unreadable, not UTF-8 text) gives an empty store and false, and every Save of this store is
    // refused until a later Load succeeds: the user's file is never written over.
    bool Load(const std::string& path);
    bool Load();  // from the current path
    // Why the last Load refused the file; "" when it did not.
    std::string LoadFailure() const;
    // Says once, on standard error and in a plain box, which file could not be read and that it
    // was left as it is. Nothing when the last Load succeeded.
    void ReportLoadFailure() const;
    // Replaces the file behind any symbolic link through a temporary file beside it and a rename,
    // keeping its mode (0600 for a new file, whose folder is created with 0700). A store whose
    // text equals what the file holds now writes nothing. A failed write (full disk, file-size
    // limit) leaves the file as it was and no temporary file, and is said once on standard error
    // until a save succeeds again; a file that cannot be read now is not written over.
    bool Save() const;

    std::string GetPath() const;
    void SetPath(std::string path);

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue = "") const;
    bool HasKey(const std::string& section, const std::string& key) const;
    // False (nothing stored) for an empty key, a key with "=", "[" or a line break, or a value
    // with a line break.
    bool SetString(const std::string& section, const std::string& key, const std::string& value);
    // A value that is not a whole decimal int gives the default.
    int GetInt(const std::string& section, const std::string& key, int defaultValue = 0) const;
    bool SetInt(const std::string& section, const std::string& key, int value);
    bool RemoveKey(const std::string& section, const std::string& key);

  private:
    struct Line {
        std::string key;    // empty for a comment or any line that is not "key=value"
        std::string value;  // the value, or the raw text of a line without a key
        std::string text;   // the key line as the file held it; "" once changed or when new
    };
    struct Section {
        std::string name;
        std::string header;  // the header line as the file held it; "" for a new section
        std::vector<Line> lines;
    };

    Line* FindLocked(const std::string& section, const std::string& key);
    const Line* FindLocked(const std::string& section, const std::string& key) const;
    std::string RenderLocked() const;
    static bool WriteIfChanged(const std::string& path, const std::string& text, const std::string& newline,
                               std::string* why);

    mutable std::mutex lock_;
    std::string path_;               // guarded by lock_
    std::vector<Section> sections_;  // guarded by lock_; sections_[0] holds lines before any header
    std::string newline_ = "\n";     // guarded by lock_; the file's own line ending
    bool byteOrderMark_ = false;     // guarded by lock_
    std::string loadFailure_;        // guarded by lock_; non-empty: saves are refused
    mutable bool saveFailureSaid_ = false;  // guarded by lock_
};

// "$XDG_CONFIG_HOME/Holvenbay/app-<productId>-6.ini" ($HOME/.config when XDG_CONFIG_HOME is not
// an absolute path); "" when neither is set.
std::string GetSettingsFilePath(int productId);

// The program's settings, shared by every layer.
extern CSettingsFile g_Settings;

// Section and key names of the values the foundation reads.
inline constexpr const char* kServiceSection = "Service";
inline constexpr const char* kApiBaseKey = "apiBase";
inline constexpr const char* kBodyKeyKey = "bodyKey";
inline constexpr const char* kReplyTimeKeyKey = "replyTimeKey";
inline constexpr const char* kUpdateFileKeyKey = "updateFileKey";
inline constexpr const char* kHttpSection = "Http";
inline constexpr const char* kCaFileKey = "caFile";
