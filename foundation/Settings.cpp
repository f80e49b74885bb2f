#include "foundation/Settings.h"

#include <sys/stat.h>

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
    return text.find('\0') == std::string::npos && platform::WideToUtf8(platform::Utf8ToWide(text)) == text;
}

}  // namespace

bool CSettingsFile::Load(const std::string& path) {
    SetPath(path);
    return Load();
}

bool CSettingsFile::Load() {
    std::lock_guard<std::mutex> hold(lock_);
    sections_.assign(1, Section{});
    newline_ = "\n";
    byteOrderMark_ = false;
    loadFailure_.clear();
    if (path_.empty()) return false;
    std::string text;
    int error = 0;
    const FileReadResult read = ReadRegularFile(path_, kMaxFileBytes, &text, &error);
    if (read == FileReadResult::Missing) return true;
    if (read == FileReadResult::TooLarge)
        loadFailure_ = "it is larger than 1 MiB";
    else if (read == FileReadResult::Failed)
        loadFailure_ = error ? std::strerror(error) : "read error";
    else if (read != FileReadResult::Read)
        loadFailure_ = "it " + DescribeFileRead(read, error);
    else if (!IsUtf8Text(text))
        loadFailure_ = "it is not UTF-8 text";
    if (!loadFailure_.empty()) return false;

    byteOrderMark_ = text.compare(0, 3, kByteOrderMark) == 0;
    const size_t firstBreak = text.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') newline_ = "\r\n";
    size_t at = byteOrderMark_ ? 3 : 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trimmed(line);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            sections_.push_back(Section{Trimmed(t.substr(1, t.size() - 2)), line, {}});
            continue;
        }
        const size_t eq = t.find('=');
        if (!t.empty() && t[0] != ';' && t[0] != '#' && eq != std::string::npos && eq > 0) {
            const std::string key = Trimmed(t.substr(0, eq));
            if (!key.empty()) {
                sections_.back().lines.push_back(Line{key, Trimmed(t.substr(eq + 1)), line});
                continue;
            }
        }
        sections_.back().lines.push_back(Line{"", line, ""});
    }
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
        path = path_;
        why = loadFailure_;
    }
    if (why.empty()) return;
    const std::string text = "The settings file " + path + " could not be read: " + why +
                             ". It was left as it is, and the program runs with its default settings.";
    std::fprintf(stderr, "%s\n", text.c_str());
    platform::GetUserNotifier()->ShowPlainMessage(text, platform::kAppCaption);
}

std::string CSettingsFile::RenderLocked() const {
    std::string out = byteOrderMark_ ? kByteOrderMark : "";
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (i > 0) out += (sections_[i].header.empty() ? "[" + sections_[i].name + "]" : sections_[i].header) + newline_;
        for (const Line& l : sections_[i].lines) {
            if (l.key.empty())
                out += l.value;
            else
                out += l.text.empty() ? l.key + "=" + l.value : l.text;
            out += newline_;
        }
    }
    return out;
}

bool CSettingsFile::Save() const {
    std::string path, text, newline;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!loadFailure_.empty()) return false;
        path = path_;
        text = RenderLocked();
        newline = newline_;
    }
    if (path.empty()) return false;
    std::string why;
    const bool saved = WriteIfChanged(path, text, newline, &why);
    std::lock_guard<std::mutex> hold(lock_);
    // Said once: a close that saves again after a failed save adds nothing the user needs.
    if (!saved && !saveFailureSaid_) {
        saveFailureSaid_ = true;
        std::fprintf(stderr, "The settings could not be saved to %s: %s. The file was left as it was.\n",
                     path.c_str(), why.c_str());
    }
    if (saved) saveFailureSaid_ = false;
    return saved;
}

bool CSettingsFile::WriteIfChanged(const std::string& path, const std::string& text,
                                   const std::string& newline, std::string* why) {
    const std::string target = ResolveLinkChain(path);
    if (target.empty()) {
        *why = "its symbolic links go round in a circle";
        return false;
    }
    // Compared with what the file holds now, not with what was loaded: a value set back to what an
    // earlier save replaced is a change, and an unchanged store does not touch the file. A file
    // whose last line has no line break is rendered with one.
    std::string current;
    int error = 0;
    const FileReadResult read = ReadRegularFile(target, kMaxFileBytes, &current, &error);
    if (read == FileReadResult::Read && (text == current || text == current + newline)) return true;
    if (read != FileReadResult::Read && read != FileReadResult::Missing) {
        // What cannot be read is not written over.
        *why = "it " + DescribeFileRead(read, error);
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
                *why = std::strerror(errno);
                return false;
            }
        }
    }
    CFileReplacement file;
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

CSettingsFile::Line* CSettingsFile::FindLocked(const std::string& section, const std::string& key) {
    for (size_t i = 0; i < sections_.size(); ++i) {
        if ((i == 0 ? std::string() : sections_[i].name) != section) continue;
        for (Line& l : sections_[i].lines)
            if (!l.key.empty() && l.key == key) return &l;
    }
    return nullptr;
}

const CSettingsFile::Line* CSettingsFile::FindLocked(const std::string& section,
                                                     const std::string& key) const {
    return const_cast<CSettingsFile*>(this)->FindLocked(section, key);
}

std::string CSettingsFile::GetString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) const {
    std::lock_guard<std::mutex> hold(lock_);
    const Line* l = FindLocked(section, key);
    return l ? l->value : defaultValue;
}

bool CSettingsFile::HasKey(const std::string& section, const std::string& key) const {
    std::lock_guard<std::mutex> hold(lock_);
    return FindLocked(section, key) != nullptr;
}

bool CSettingsFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
    if (key.empty() || key != Trimmed(key) || key.find_first_of("=[;#") != std::string::npos ||
        HasLineBreak(key) || HasLineBreak(value) || HasLineBreak(section) ||
        section.find(']') != std::string::npos || section != Trimmed(section))
        return false;
    const std::string stored = Trimmed(value);
    std::lock_guard<std::mutex> hold(lock_);
    if (sections_.empty()) sections_.emplace_back();
    if (Line* l = FindLocked(section, key)) {
        if (l->value != stored) {
            l->value = stored;
            l->text.clear();
        }
        return true;
    }
    Section* target = nullptr;
    if (section.empty()) {
        target = &sections_[0];
    } else {
        for (size_t i = 1; i < sections_.size() && !target; ++i)
            if (sections_[i].name == section) target = &sections_[i];
    }
    if (!target) {
        sections_.push_back(Section{section, "", {}});
        target = &sections_.back();
    }
    // Keep a section's trailing blank lines after its new key.
    auto at = target->lines.end();
    while (at != target->lines.begin() && (at - 1)->key.empty() && Trimmed((at - 1)->value).empty()) --at;
    target->lines.insert(at, Line{key, stored, ""});
    return true;
}

int CSettingsFile::GetInt(const std::string& section, const std::string& key, int defaultValue) const {
    const std::string text = GetString(section, key);
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return defaultValue;
    return value;
}

bool CSettingsFile::SetInt(const std::string& section, const std::string& key, int value) {
    return SetString(section, key, std::to_string(value));
}

bool CSettingsFile::RemoveKey(const std::string& section, const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < sections_.size(); ++i) {
        if ((i == 0 ? std::string() : sections_[i].name) != section) continue;
        auto& lines = sections_[i].lines;
        for (auto it = lines.begin(); it != lines.end(); ++it)
            if (!it->key.empty() && it->key == key) {
                lines.erase(it);
                return true;
            }
    }
    return false;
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
