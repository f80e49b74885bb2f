#include "foundation/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Text.h"

CSettingsFile g_Settings;

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;

std::string Trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && platform::IsCSpace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && platform::IsCSpace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool CSettingsFile::Load(const std::string& path) {
    SetPath(path);
    return Load();
}

bool CSettingsFile::Load() {
    std::lock_guard<std::mutex> hold(lock_);
    sections_.assign(1, Section{});
    if (path_.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return !ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec || size > kMaxFileBytes) return false;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trimmed(line);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            sections_.push_back(Section{Trimmed(t.substr(1, t.size() - 2)), {}});
            continue;
        }
        const size_t eq = t.find('=');
        if (!t.empty() && t[0] != ';' && t[0] != '#' && eq != std::string::npos && eq > 0) {
            const std::string key = Trimmed(t.substr(0, eq));
            if (!key.empty()) {
                sections_.back().lines.push_back(Line{key, Trimmed(t.substr(eq + 1))});
                continue;
            }
        }
        sections_.back().lines.push_back(Line{"", line});
    }
    return !in.bad();
}

std::string CSettingsFile::RenderLocked() const {
    std::string out;
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (i > 0) out += "[" + sections_[i].name + "]\n";
        for (const Line& l : sections_[i].lines)
            out += l.key.empty() ? l.value + "\n" : l.key + "=" + l.value + "\n";
    }
    return out;
}

bool CSettingsFile::Save() const {
    std::string path, text;
    {
        std::lock_guard<std::mutex> hold(lock_);
        path = path_;
        text = RenderLocked();
    }
    if (path.empty()) return false;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // created with mode 0600
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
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
        l->value = stored;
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
        sections_.push_back(Section{section, {}});
        target = &sections_.back();
    }
    // Keep a section's trailing blank lines after its new key.
    auto at = target->lines.end();
    while (at != target->lines.begin() && (at - 1)->key.empty() && Trimmed((at - 1)->value).empty()) --at;
    target->lines.insert(at, Line{key, stored});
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
