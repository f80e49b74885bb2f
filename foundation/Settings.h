#pragma once
// The program's settings file, an ini-style text of "[section]" headers and "key=value" lines in
// UTF-8 (LF or CR LF). It stands where a desktop program keeps its registry profile; the UI stores
// its own state here too. Comments (";" or "#"), unknown lines and every line that was not changed
// survive a save as they were written, and so does what others wrote to the file meanwhile: a save
// writes only the keys this store changed. Thread-safe.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CSettingsFile {
  public:
    CSettingsFile() = default;
    explicit CSettingsFile(std::string path) : path_(std::move(path)) {}

    // Reads the file at `path` (replacing what is held, and forgetting changes not saved). A
    // missing file gives an empty store and true. A file that exists but cannot be read whole (not
    // a regular file, over 1 MiB, unreadable, not UTF-8 text) gives an empty store and false, and
    // every Save of this store is refused until a later Load succeeds: the user's file is never
    // written over.
    bool Load(const std::string& path);
    bool Load();  // from the current path
    // Why the last Load refused the file; "" when it did not.
    std::string LoadFailure() const;
    // Says once, on standard error and in a plain box, which file could not be read and that it
    // was left as it is. Nothing when the last Load succeeded.
    void ReportLoadFailure() const;
    // Writes the keys this store changed (set or removed) since it was loaded or last saved into
    // the file as it is on disk now: every other line, also one another copy of the program or the
    // user wrote meanwhile, stays as it is, and the store then holds the file's keys. With no
    // change nothing is written, unless the file does not exist yet, which creates it. The file
    // behind any symbolic link is replaced through a temporary file beside it and a rename,
    // keeping its mode (0600 for a new file, whose folder is created with 0700); a result equal to
    // the file does not touch it. A failed write (full disk, file-size limit) leaves the file as it
    // was and no temporary file, keeps the changes for the next save, and is said once on standard
    // error until a save succeeds again; a file that cannot be read now is not written over.
    bool Save();

    std::string GetPath() const;
    void SetPath(std::string path);

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue = "") const;
    bool HasKey(const std::string& section, const std::string& key) const;
    // False (nothing stored) for an empty key, a key with "=", "[" or a line break, or a value
    // with a line break. Setting a key counts as a change also when the value stays.
    bool SetString(const std::string& section, const std::string& key, const std::string& value);
    // A value that is not a whole decimal int gives the default.
    int GetInt(const std::string& section, const std::string& key, int defaultValue = 0) const;
    bool SetInt(const std::string& section, const std::string& key, int value);
    // Whether the store held the key; its removal is a change either way.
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
    // The file's lines; sections[0] holds lines before any header.
    struct Document {
        std::vector<Section> sections = std::vector<Section>(1);
        std::string newline = "\n";  // the file's own line ending
        bool byteOrderMark = false;
    };
    // One key this store set (or removed) and has not saved yet.
    struct Change {
        std::string section, key;
        bool removed = false;
        std::string value;
        uint64_t serial = 0;  // later changes have higher numbers
    };

    static Document Parse(const std::string& text);
    static std::string Render(const Document& doc);
    static Line* Find(Document& doc, const std::string& section, const std::string& key);
    static void Apply(Document& doc, const Change& change);
    void NoteChangeLocked(Change change);
    // Reads the file at `target` for a merge; false with `why` when it is there but not readable text.
    static bool ReadForMerge(const std::string& target, Document* doc, std::string* current, bool* exists,
                             std::string* why);
    static bool Replace(const std::string& target, const std::string& text, std::string* why);

    mutable std::mutex lock_;
    std::mutex saveLock_;           // one save at a time; taken before lock_
    std::string path_;              // guarded by lock_
    Document doc_;                  // guarded by lock_; the file as last read, this run's changes applied
    std::vector<Change> changes_;   // guarded by lock_; one per key, not saved yet
    uint64_t nextSerial_ = 1;       // guarded by lock_
    std::string loadFailure_;       // guarded by lock_; non-empty: saves are refused
    bool saveFailureSaid_ = false;  // guarded by lock_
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
