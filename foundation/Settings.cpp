/*
 * Holds the settings file as a parsed document of sections and lines. Each set or removal is
 * applied to that document at once and also recorded as a change with a rising serial number. Load
 * reads and parses the file under lock_, or records a reason that blocks later saves. Save, under
 * saveLock_, copies the pending changes, reparses the file as it is on disk, applies the changes
 * to that fresh parse and replaces the file. Afterwards it drops the changes it wrote and replays
 * the newer ones, while getters read doc_ and so see unsaved changes.
 */
#include "foundation/Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/FileUtil.h"
#include "platform/Text.h"
#include "platform/UserNotifier.h"

CSettingsFile g_Settings;

namespace {

// Both Load and ReadForMerge pass this cap to ReadRegularFile; Load's message calls it 1 MiB.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

std::string Trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && platform::IsCSpace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && platform::IsCSpace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Text the store can hold line by line: UTF-8 without NUL bytes. Anything else is another kind of
// file, or another encoding, that a save would garble.
bool IsUtf8Text(const std::string& text) {
    // The text counts as UTF-8 only when converting it to wide text and back gives exactly the
    // same bytes.
    return text.find('\0') == std::string::npos && platform::WideToUtf8(platform::Utf8ToWide(text)) == text;
}

}  // namespace

// The path is set before reading, so a later Save writes back to this same file.
bool CSettingsFile::Load(const std::string& path) {
    SetPath(path);
    return Load();
}

CSettingsFile::Document CSettingsFile::Parse(const std::string& text) {
    Document doc;
    // compare gives nonzero for a text shorter than three bytes, so a short or empty file simply
    // has no mark.
    doc.byteOrderMark = text.compare(0, 3, kByteOrderMark) == 0;
    // Only the first line's ending decides: when it is CR LF, Render ends every line with CR LF,
    // otherwise with LF.
    const size_t firstBreak = text.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
        doc.newline = "\r\n";
    size_t at = doc.byteOrderMark ? 3 : 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // For a last line without a break, end is text.size(), so at passes the end and the loop
        // stops.
        at = end + 1;
        // The CR is dropped from the kept text too; Render adds the document's one newline back.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trimmed(line);
        // The header's raw line is kept, so Render writes it back unchanged.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            doc.sections.push_back(Section{Trimmed(t.substr(1, t.size() - 2)), line, {}});
            continue;
        }
        const size_t eq = t.find('=');
        // A line starting with ";" or "#" stays a comment even when it holds "="; a line such as
        // "=x" (eq 0) has no key.
        if (!t.empty() && t[0] != ';' && t[0] != '#' && eq != std::string::npos && eq > 0) {
            const std::string key = Trimmed(t.substr(0, eq));
            if (!key.empty()) {
                // A Document starts with one unnamed section, so back() always exists and keys
                // before any header land in sections[0].
                doc.sections.back().lines.push_back(Line{key, Trimmed(t.substr(eq + 1)), line});
                continue;
            }
        }
        // Blank lines, comments and malformed lines keep an empty key and their untrimmed text as
        // value, which Render writes verbatim.
        doc.sections.back().lines.push_back(Line{"", line, ""});
    }
    return doc;
}

std::string CSettingsFile::Render(const Document& doc) {
    std::string out = doc.byteOrderMark ? kByteOrderMark : "";
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        const Section& section = doc.sections[i];
        // sections[0] gets no header line; a section that Apply added has no stored header, so one
        // is built from its name.
        if (i > 0) out += (section.header.empty() ? "[" + section.name + "]" : section.header) + doc.newline;
        for (const Line& l : section.lines) {
            if (l.key.empty())
                out += l.value;
            else
                out += l.text.empty() ? l.key + "=" + l.value : l.text;
            out += doc.newline;
        }
    }
    return out;
}

CSettingsFile::Line* CSettingsFile::Find(Document& doc, const std::string& section, const std::string& key) {
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        // Section 0 is matched by the empty section name, whatever name it holds.
        if ((i == 0 ? std::string() : doc.sections[i].name) != section) continue;
        for (Line& l : doc.sections[i].lines)
            if (!l.key.empty() && l.key == key) return &l;
    }
    return nullptr;
}

void CSettingsFile::Apply(Document& doc, const Change& change) {
    // A removal deletes every line with the key in every section of that name, duplicates
    // included.
    if (change.removed) {
        for (size_t i = 0; i < doc.sections.size(); ++i) {
            if ((i == 0 ? std::string() : doc.sections[i].name) != change.section) continue;
            auto& lines = doc.sections[i].lines;
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [&](const Line& l) { return !l.key.empty() && l.key == change.key; }),
                        lines.end());
        }
        return;
    }
    if (Line* l = Find(doc, change.section, change.key)) {
        // An equal value keeps the original text, so a save does not reformat the line.
        if (l->value != change.value) {
            l->value = change.value;
            l->text.clear();
        }
        return;
    }
    Section* target = nullptr;
    if (change.section.empty()) {
        target = &doc.sections[0];
    } else {
        for (size_t i = 1; i < doc.sections.size() && !target; ++i)
            if (doc.sections[i].name == change.section) target = &doc.sections[i];
    }
    // No section of that name exists yet, so one is appended and Render builds its header.
    if (!target) {
        doc.sections.push_back(Section{change.section, "", {}});
        target = &doc.sections.back();
    }
    // Keep a section's trailing blank lines after its new key.
    auto at = target->lines.end();
    while (at != target->lines.begin() && (at - 1)->key.empty() && Trimmed((at - 1)->value).empty()) --at;
    target->lines.insert(at, Line{change.key, change.value, ""});
}

void CSettingsFile::NoteChangeLocked(Change change) {
    // Serials rise by one per change under lock_, which lets Save tell the changes it wrote from
    // those made during its write.
    change.serial = nextSerial_++;
    Apply(doc_, change);
    // Only the newest change per section and key is kept: a removal after a set replaces the set.
    changes_.erase(
        std::remove_if(changes_.begin(), changes_.end(),
                       [&](const Change& c) { return c.section == change.section && c.key == change.key; }),
        changes_.end());
    changes_.push_back(std::move(change));
}

bool CSettingsFile::Load() {
    std::lock_guard<std::mutex> hold(lock_);
    // Everything is cleared first, so every failure below leaves an empty store.
    doc_ = Document{};
    changes_.clear();
    loadFailure_.clear();
    // With no path, false is returned without a load failure; Save then refuses through its own
    // empty-path check.
    if (path_.empty()) return false;
    std::string text;
    int error = 0;
    const FileReadResult read = ReadRegularFile(path_, kMaxFileBytes, &text, &error);
    // A missing file is no failure; the first Save creates it.
    if (read == FileReadResult::Missing) return true;
    if (read == FileReadResult::TooLarge)
        loadFailure_ = "it is larger than 1 MiB";
    else if (read == FileReadResult::Failed)
        loadFailure_ = error ? std::strerror(error) : "read error";
    else if (read != FileReadResult::Read)
        loadFailure_ = "it " + DescribeFileRead(read, error);
    else if (!IsUtf8Text(text))
        loadFailure_ = "it is not UTF-8 text";
    // Any recorded reason blocks saves until a later Load succeeds.
    if (!loadFailure_.empty()) return false;
    doc_ = Parse(text);
    return true;
}

std::string CSettingsFile::LoadFailure() const {
    std::lock_guard<std::mutex> hold(lock_);
    return loadFailure_;
}

void CSettingsFile::ReportLoadFailure() const {
    std::string path, why;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The path and reason are copied under the lock and shown outside it, so the message box
        // never holds lock_.
        path = path_;
        why = loadFailure_;
    }
    if (why.empty()) return;
    const std::string text = "The settings file " + path + " could not be read: " + why +
                             ". It was left as it is, and the program runs with its default settings.";
    std::fprintf(stderr, "%s\n", text.c_str());
    platform::GetUserNotifier()->ShowPlainMessage(text, platform::kAppCaption);
}

bool CSettingsFile::ReadForMerge(const std::string& target, Document* doc, std::string* current, bool* exists,
                                 std::string* why) {
    int error = 0;
    const FileReadResult read = ReadRegularFile(target, kMaxFileBytes, current, &error);
    *exists = read != FileReadResult::Missing;
    // A missing file merges into an empty Document, and exists stays false so Save writes even an
    // empty rendering.
    if (read == FileReadResult::Missing) return true;
    // What cannot be read is not written over.
    if (read != FileReadResult::Read) {
        *why = "it " + DescribeFileRead(read, error);
        return false;
    }
    if (!IsUtf8Text(*current)) {
        *why = "it is not UTF-8 text";
        return false;
    }
    *doc = Parse(*current);
    return true;
}

bool CSettingsFile::Save() {
    // One save at a time, so two saves of this store never read and write the file in between.
    std::lock_guard<std::mutex> saving(saveLock_);
    std::string path;
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A file that failed to load is never written to.
        if (!loadFailure_.empty()) return false;
        path = path_;
        // The pending changes are copied so that the slow read and write below run without lock_,
        // and setters can go on meanwhile.
        changes = changes_;
    }
    if (path.empty()) return false;
    // An empty result stands for a circle of symbolic links, as the message below reports.
    const std::string target = ResolveLinkChain(path);
    struct stat st {};
    // Nothing changed: nothing to write, whatever the file holds now; only a missing file is made.
    if (changes.empty() && !target.empty() && ::stat(target.c_str(), &st) == 0) return true;

    std::string why;
    bool saved = false;
    Document merged;
    if (target.empty()) {
        why = "its symbolic links go round in a circle";
    } else {
        std::string current;
        bool exists = false;
        if (ReadForMerge(target, &merged, &current, &exists, &why)) {
            // Read against the file as it is now: only this store's own keys change in it.
            for (const Change& change : changes) Apply(merged, change);
            // Example: a file holding "a=1" with no final break renders as "a=1\n", which equals
            // current plus newline, so nothing is written.
            const std::string text = Render(merged);
            // A file whose last line has no line break is rendered with one.
            saved = (exists && (text == current || text == current + merged.newline)) ||
                    Replace(target, text, &why);
        }
    }
    // lock_ is taken again only to fold the result into the store.
    std::lock_guard<std::mutex> hold(lock_);
    if (saved) {
        // The store now holds the file, with the changes made while it was written on top.
        const uint64_t savedUpTo = changes.empty() ? 0 : changes.back().serial;
        // A change made during the write has a higher serial, so it stays pending for the next
        // save.
        changes_.erase(std::remove_if(changes_.begin(), changes_.end(),
                                      [&](const Change& c) { return c.serial <= savedUpTo; }),
                       changes_.end());
        // The merged parse becomes the store's view, taking in keys others wrote on disk.
        doc_ = std::move(merged);
        // The remaining changes are replayed so getters still see values set during the write.
        for (const Change& change : changes_) Apply(doc_, change);
        // A success re-arms the message, so a later failure is reported again.
        saveFailureSaid_ = false;
    } else if (!saveFailureSaid_) {
        // Said once: a close that saves again after a failed save adds nothing the user needs.
        saveFailureSaid_ = true;
        std::fprintf(stderr, "The settings could not be saved to %s: %s. The file was left as it was.\n",
                     path.c_str(), why.c_str());
    }
    return saved;
}

bool CSettingsFile::Replace(const std::string& target, const std::string& text, std::string* why) {
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            // Parent folders are made with default permissions, then the folder itself with mode
            // 0700; an existing folder (EEXIST) is accepted.
            if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
                *why = std::strerror(errno);
                return false;
            }
        }
    }
    CFileReplacement file;
    // The chain stops at the first failing step; its error number, when set, becomes the reason.
    if (file.Begin(target, 0600) && file.Write(text) && file.Commit()) return true;
    *why = file.Error() ? std::strerror(file.Error()) : "write error";
    return false;
}

std::string CSettingsFile::GetPath() const {
    std::lock_guard<std::mutex> hold(lock_);
    return path_;
}

void CSettingsFile::SetPath(std::string path) {
    std::lock_guard<std::mutex> hold(lock_);
    path_ = std::move(path);
}

std::string CSettingsFile::GetString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) const {
    std::lock_guard<std::mutex> hold(lock_);
    // The const_cast only lets a const getter use the shared Find; the line is read, not changed.
    const Line* l = Find(const_cast<Document&>(doc_), section, key);
    return l ? l->value : defaultValue;
}

bool CSettingsFile::HasKey(const std::string& section, const std::string& key) const {
    std::lock_guard<std::mutex> hold(lock_);
    return Find(const_cast<Document&>(doc_), section, key) != nullptr;
}

bool CSettingsFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
    // Rejected names would not survive a reparse: key "a=b" would come back as key "a", a "[", ";"
    // or "#" could turn the line into a header or comment, and untrimmed names would not match.
    if (key.empty() || key != Trimmed(key) || key.find_first_of("=[;#") != std::string::npos ||
        HasLineBreak(key) || HasLineBreak(value) || HasLineBreak(section) ||
        section.find(']') != std::string::npos || section != Trimmed(section))
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    // The value is trimmed because Parse trims values, so GetString returns the same value before
    // and after a reload.
    NoteChangeLocked(Change{section, key, false, Trimmed(value), 0});
    return true;
}

int CSettingsFile::GetInt(const std::string& section, const std::string& key, int defaultValue) const {
    const std::string text = GetString(section, key);
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts a leading "-" but no "+"; ptr must reach the end, so "12x" gives the
    // default, and an out-of-range number sets ec.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return defaultValue;
    return value;
}

bool CSettingsFile::SetInt(const std::string& section, const std::string& key, int value) {
    return SetString(section, key, std::to_string(value));
}

bool CSettingsFile::RemoveKey(const std::string& section, const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    // held is taken before the removal is noted, because Apply deletes the line at once.
    const bool held = Find(doc_, section, key) != nullptr;
    NoteChangeLocked(Change{section, key, true, "", 0});
    return held;
}

std::string GetSettingsFilePath(int productId) {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && *home)
        base = std::string(home) + "/.config";
    else
        return "";
    return base + "/Holvenbay/app-" + std::to_string(productId) + "-6.ini";
}
