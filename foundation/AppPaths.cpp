#include "foundation/AppPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/AppContext.h"
#include "foundation/FileUtil.h"
#include "foundation/SchemaSync.h"
#include "foundation/SettingsStores.h"
#include "foundation/TextUtil.h"
#include "platform/Text.h"

namespace {

std::string Narrow(const CStringW& wide) { return platform::WideToUtf8(wide); }

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ConfigHome() {
    const std::string xdg = EnvText("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    const std::string home = EnvText("HOME");
    return home.empty() ? "" : home + "/.config";
}

void StripTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its parents; true when it is a folder afterwards (a link to one counts). A
// private folder gets mode 0700, also when it already exists and belongs to this user.
bool MakeFolder(const std::string& path, bool privateFolder) {
    if (path.empty()) return false;
    std::error_code ec;
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    if (::mkdir(path.c_str(), privateFolder ? 0700 : 0777) != 0 && privateFolder && errno == EEXIST) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            ::chmod(path.c_str(), 0700);
    }
    return IsFolder(path);
}

// Works through one opened folder (taking over `dirFd`); sub-folders are opened relative to it
// and never through a symbolic link, so nothing outside the tree is reached.
void DeleteInFolder(int dirFd, const std::string& pattern) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) DeleteInFolder(sub, pattern);
            if (pattern.empty()) ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else if (pattern.empty() || name.find(pattern) != std::string::npos) {
            ::unlinkat(dirFd, name.c_str(), 0);  // a symbolic link goes itself, never its target
        }
    }
    ::closedir(dir);
}

}  // namespace

CStringW GetProgramFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return L"";
    std::string path(buffer.data(), static_cast<size_t>(n));
    // The last "/" is looked for down to the second character only, as the folder rule says.
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] == '/') {
            path.resize(i);
            break;
        }
    }
    return platform::Utf8ToWide(path);
}

CStringW GetDocumentsFolder() {
    const std::string home = EnvText("HOME");
    std::string docs;
    const std::string config = ConfigHome();
    std::ifstream in(config.empty() ? "" : config + "/user-dirs.dirs");
    std::string line;
    while (in && std::getline(in, line)) {
        size_t b = 0;
        while (b < line.size() && platform::IsCSpace(static_cast<unsigned char>(line[b]))) ++b;
        if (line.compare(b, 18, "XDG_DOCUMENTS_DIR=") != 0) continue;
        std::string value = ShellAssignmentValue(line.substr(b));
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            if (!home.empty()) docs = home + value.substr(5);
        } else if (!value.empty() && value[0] == '/') {
            docs = value;
        }
    }
    if (docs.empty()) docs = home;
    StripTrailingSlashes(docs);
    return platform::Utf8ToWide(docs);
}

AppPathsResult InitAppPaths(const CStringW& productName) {
    return PrepareAppPaths(GetProgramFolder(), GetDocumentsFolder(), productName);
}

AppPathsResult PrepareAppPaths(const CStringW& exeDir, const CStringW& docsDir, const CStringW& productName) {
    AppPathsResult result;
    g_AppContext.exeDir = exeDir;
    if (!docsDir.empty()) {
        g_AppContext.docsDir = docsDir;
        g_AppContext.dataDir = docsDir + L"/" + productName;
    } else {
        g_AppContext.dataDir = exeDir;
        result.inProgramFolder = true;
    }
    result.dataFolderReady = MakeFolder(Narrow(g_AppContext.dataDir), !result.inProgramFolder);
    g_AppContext.updateFilePath = g_AppContext.dataDir + g_AppContext.updateFileName;
    if (g_AppContext.dataDir.empty()) return result;  // no folder at all: nothing to prepare
    RemoveStaleUpdateDescriptor();
    result.tmpFolderReady = MakeFolder(Narrow(g_AppContext.dataDir + L"/tmp"), true);
    g_AppContext.mainDbPath = Narrow(g_AppContext.dataDir + L"/m.dll");
    // The schema step reports its own failures; here it only counts whether the file is there.
    std::error_code ec;
    result.mainFileReady = SyncDatabaseSchema(g_MainDbSchema, g_AppContext.mainDbPath) &&
                           std::filesystem::is_regular_file(g_AppContext.mainDbPath, ec);
    return result;
}

void RemoveStaleUpdateDescriptor() {
    // Only the two names the update check writes, and only in the data folder. The path is
    // followed through a data folder that is a symbolic link; a link named like the descriptor
    // goes itself, never its target. Nothing else is touched: the program folder is wherever the
    // user unpacked the program, and its files are the user's.
    const std::string descriptor = Narrow(g_AppContext.updateFilePath);
    if (descriptor.empty()) return;
    ::unlink(descriptor.c_str());
    ::unlink((descriptor + kUpdateFileTempSuffix).c_str());
    RemoveLeftoverReplacements(Narrow(g_AppContext.dataDir));
}

bool DeleteFilesRecursive(const wchar_t* folder, const wchar_t* pattern) {
    if (!folder || !*folder) return false;
    const std::string dir = platform::WideToUtf8(folder);
    const std::string match = pattern ? platform::WideToUtf8(pattern) : "";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) DeleteInFolder(fd, match);
    if (match.empty()) return ::rmdir(dir.c_str()) == 0;
    return true;
}
