#include "app/ProgramLifecycle.h"

#include <curl/curl.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/ServiceHooks.h"
#include "foundation/AppContext.h"
#include "foundation/AppPaths.h"
#include "foundation/FileUtil.h"
#include "foundation/HttpClient.h"
#include "foundation/OsDescription.h"
#include "foundation/ServiceSettings.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/Memory.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "search/ProductInfo.h"
#include "search/SearchController.h"
#include "service/ErrorLog.h"
#include "service/ServiceClient.h"

namespace {

std::atomic<bool> g_curlReady{false};
std::atomic<bool> g_closed{false};
std::atomic<bool> g_threadsJoined{true};
std::atomic<int64_t> g_closeReportWaitMs{-1};
std::atomic<int64_t> g_usageReportGraceMs{kUsageReportGraceMs};

}  // namespace

// The settings file stands where the desktop keeps a program's registry profile.
void LoadSettings() {
    const std::string path = GetSettingsFilePath(g_ProductInfo.productId);
    RemoveLeftoverSettingsSaves(path);
    // A file that cannot be read is left alone for this run (every save is refused) and the user
    // is told once; the program goes on with its defaults.
    if (!path.empty() && !g_Settings.Load(path)) g_Settings.ReportLoadFailure();
    ApplyServiceSettings(g_Settings, g_AppContext);
    CHttpClient::SetExtraCaFile(g_AppContext.caFile);
    ApplyUpdaterSettings(g_Settings);
    RefreshUsageReportUrl(g_AppContext.apiBase);
    if (!path.empty()) g_Settings.Save();  // the profile exists from the first start on
}

void RemoveLeftoverSettingsSaves(const std::string& settingsPath) {
    if (settingsPath.empty()) return;
    // The temporary file stands beside the file behind any link; the link's own folder is looked at
    // too, since the link may have been changed since.
    const std::string target = ResolveLinkChain(settingsPath);
    for (const std::string& file : {settingsPath, target}) {
        if (file.empty()) continue;
        const std::filesystem::path folder = std::filesystem::path(file).parent_path();
        if (!folder.empty()) RemoveLeftoverReplacements(folder.string());
    }
}

void InitOsInfo() {
    CStringW os;
    GetOsDescription(os);
    g_AppContext.SetOsText(platform::WideToUtf8(os));
}

void ConnectSearchToService() {
    g_SearchController.SetDefinitionFetchHook(FetchEngineDefinitionHook);
    g_SearchController.SetUsageReportHook(SendUsageReportHook);
}

StartupUpdateResult StartProgram(bool runUpdateCheck) {
    // Before any thread: a crawl's pages must not stay behind in the workers' allocator arenas.
    platform::MapLargeBlocksApart();
    g_AppContext.version = kProductVersion;
    g_AppContext.versionSuffix = kProductVersionSuffix;
    // A save past the file-size limit fails with EFBIG and keeps the old file; the signal would
    // end the program half way.
    platform::IgnoreFileSizeSignal();
    // The schema step below may already fail; its texts wait until they can be sent.
    InstallErrorLogQueue();
    LoadSettings();
    InitAppPaths(g_ProductInfo.productName);
    if (!g_curlReady && curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) g_curlReady = true;
    InitOsInfo();
    // The reporter comes after the identity, so no report goes out with appid 0.
    SetServiceIdentity({g_ProductInfo.productId, g_ProductInfo.usageReportUrl});
    InstallErrorLogReporter();
    ConnectSearchToService();
    return runUpdateCheck ? RunStartupUpdateCheck() : StartupUpdateResult::NoUpdate;
}

bool CloseProgram() {
    if (g_closed.exchange(true)) return g_threadsJoined;
    // A close signal from here on asks for what already runs: it is ignored, and the close stays
    // bounded.
    platform::NoteCloseBegun();
    // What this run changed and has not stored yet (a choice is stored when it is made).
    g_Settings.Save();
    // Starts the report a running search owes and ends every worker loop.
    g_SearchController.ShutdownSearch();
    platform::RequestShutdown();
    // Every transfer but a due usage report ends now; the report alone may delay the exit.
    CHttpClient::AbortTransfersFrom(CHttpClient::CloseLevel::Closing);
    const uint32_t waitStart = platform::GetTickCount();
    g_SearchController.WaitForUsageReports(g_usageReportGraceMs.load());
    g_closeReportWaitMs = static_cast<int64_t>(platform::GetTickCount() - waitStart);
    CHttpClient::AbortTransfersFrom(CHttpClient::CloseLevel::Final);
    g_threadsJoined = platform::JoinAllThreads(kThreadJoinBoundMs);
    // A writer cut off by the bound leaves no named temporary file in the user's folders.
    AbandonUnfinishedReplacements();
    return g_threadsJoined;
}

bool IsProgramClosed() { return g_closed; }

int64_t CloseReportWaitMsForTests() { return g_closeReportWaitMs.load(); }

void SetUsageReportGraceMsForTests(int64_t graceMs) { g_usageReportGraceMs = graceMs; }

void ReleaseProgram() {
    // With a worker still inside a transfer, releasing libcurl would pull the ground from under it;
    // the process ends anyway.
    if (g_curlReady && g_threadsJoined && platform::RunningThreadCount() == 0) {
        curl_global_cleanup();
        g_curlReady = false;
    }
}
