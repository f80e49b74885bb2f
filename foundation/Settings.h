#pragma once
// The program's settings file, an ini-style text of "[section]" headers and "key=value" lines.
// It stands where a desktop program keeps its registry profile; the UI stores its own state here
// too. Comments (";" or "#") and unknown lines survive a save. Thread-safe.
#include <mutex>
#include <string>
#include <vector>

class CSettingsFile {
  public:
    CSettingsFile() = default;
    explicit CSettingsFile(std::string path) : path_(std::move(path)) {}

    // Reads the file at `path` (replacing what is held). A missing file gives an empty store
    // and true; an unreadable or oversized file gives an empty store and false.
    bool Load(const std::string& path);
    bool Load();  // from the current path
    // Writes through a temporary file and a rename, mode 0600, creating the folder (0700).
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
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    Line* FindLocked(const std::string& section, const std::string& key);
    const Line* FindLocked(const std::string& section, const std::string& key) const;
    std::string RenderLocked() const;

    mutable std::mutex lock_;
    std::string path_;               // guarded by lock_
    std::vector<Section> sections_;  // guarded by lock_; sections_[0] holds lines before any header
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
