#pragma once
// Values shared by many parts of the program that never come from the user: folders, version,
// vendor service addresses and keys, the operating-system text and the colour theme.
#include <mutex>
#include <string>

#include "platform/Types.h"

class CSettingsFile;

// The data folder's name below the documents folder; the product descriptor holds the same name.
inline constexpr const wchar_t* kDefaultProductFolderName = L"Telvanis";

struct STRUCT_APP_CONTEXT {
    STRUCT_APP_CONTEXT();

    CStringW exeDir;
    CStringW dataDir;
    CStringW docsDir;
    CStringW updateFilePath;
    CStringW updateFileName;
    std::string version;
    std::string versionSuffix;
    int debugFlag;
    std::string replyTimeKey;
    std::string mainDbPath;
    std::string httpsPrefix;
    std::string updateCheckUrl;
    std::string engineDefinitionUrl;
    std::string webHost;
    std::string apiBase;
    std::string errorLogUrl;
    std::string bodyKey;
    std::string updateFileKey;
    CStringW productPages[8];
    CStringW aboutNotice;
    int uiStyle;
    std::string uiStyleName;
    // Extra CA file for the HTTP client (empty: the system store only); start-up hands it on.
    std::string caFile;

    // The UI thread rewrites the operating-system text while service threads read it.
    std::string GetOsText() const;
    void SetOsText(std::string text);

    // Every service address is "https://" + apiBase + its path; call after apiBase changes.
    void RebuildServiceUrls();

  private:
    mutable std::mutex osTextLock;
    std::string osText;  // guarded by osTextLock
};

extern STRUCT_APP_CONTEXT g_AppContext;

// Prepares the folders and the main settings file; always true. `productName` names the data
// folder below the documents folder.
bool InitAppPaths(const CStringW& productName = kDefaultProductFolderName);
// The same with the two folders given (start-up passes the program's and the user's).
bool PrepareAppPaths(const CStringW& exeDir, const CStringW& docsDir, const CStringW& productName);

// Folder of the running program file ("" when it cannot be read).
CStringW GetProgramFolder();
// The user's documents folder from the XDG user directories, else $HOME; "" when there is none.
CStringW GetDocumentsFolder();

// The update check writes its descriptor under this name beside the real one and renames it.
inline constexpr const char* kUpdateFileTempSuffix = ".tmp";
// Removes a descriptor left by an earlier run, and its temporary file, from the data folder.
void RemoveStaleUpdateDescriptor();

// Deletes every file whose name contains `pattern` in `folder` and below; with an empty pattern
// removes the whole tree and returns whether `folder` itself went. Never follows a symbolic link.
bool DeleteFilesRecursive(const wchar_t* folder, const wchar_t* pattern);

// English name of the user's language, "unknow" when the locale has no name in the table.
void GetSystemLanguageName(CStringW& out);
// The language name of one locale text such as "de_AT.UTF-8" (exposed for tests).
CStringW LanguageNameForLocale(const std::string& locale);
// "<product name>(<service pack>)(<language>)", "" when the system's name cannot be read.
void GetOsDescription(CStringW& out);
// The same, reading the product name from the given os-release file.
void GetOsDescriptionFrom(const char* osReleasePath, CStringW& out);

// True for exactly 8 printable ASCII characters, the form of every vendor protocol key.
bool IsValidProtocolKey(const std::string& key);
// Takes the vendor base address, the three keys and the CA file from settings, keeping the
// compiled-in value for each one that is missing or invalid, then rebuilds the service addresses.
void ApplyServiceSettings(const CSettingsFile& settings, STRUCT_APP_CONTEXT& context);
