#pragma once
// Values shared by many parts of the program that never come from the user: folders, version,
// vendor service addresses and keys, the operating-system text and the UI style. The folders are
// filled by AppPaths.h, the service values from settings by ServiceSettings.h.
#include <mutex>
#include <string>

#include "platform/Types.h"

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
    // The UI style on screen (0 before the first switch) and its name; the UI's style switch is
    // their only writer.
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

// Built before every other process-wide object and never destroyed: a thread that outlives the
// bounded join at close may still read it.
extern STRUCT_APP_CONTEXT& g_AppContext;
