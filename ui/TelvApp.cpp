#include "ui/TelvApp.h"

#include <curl/curl.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/thread.h>

#include <cstdio>

#include "foundation/AppContext.h"
#include "foundation/HttpClient.h"
#include "foundation/Settings.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "search/ProductInfo.h"
#include "search/SearchController.h"
#include "search/SearchEvents.h"
#include "service/ServiceClient.h"
#include "service/Updater.h"
#include "ui/MainFrame.h"
#include "ui/ServiceHooks.h"
#include "ui/TelvDoc.h"
#include "ui/UIStyle.h"
#include "ui/WxUserNotifier.h"

namespace {

CTelvApp* g_theApp = nullptr;
std::shared_ptr<CWxUserNotifier> g_notifier;

// A failed wx assertion is a program fault to log, never a modal box in front of the user.
void LogAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    std::fprintf(stderr, "wx assertion failed: %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
}

// The settings file stands where the desktop keeps a program's registry profile.
void LoadSettings() {
    const std::string path = GetSettingsFilePath(g_ProductInfo.productId);
    if (path.empty()) return;
    // A file that cannot be read is left alone for this run (every save is refused) and the user
    // is told once; the program goes on with its defaults.
    if (!g_Settings.Load(path)) g_Settings.ReportLoadFailure();
    ApplyServiceSettings(g_Settings, g_AppContext);
    CHttpClient::SetExtraCaFile(g_AppContext.caFile);
    ApplyUpdaterSettings(g_Settings);
    RefreshUsageReportUrl(g_AppContext.apiBase);
    g_Settings.Save();  // the profile exists from the first start on
}

// The search machinery reaches the vendor service through these two hooks.
void ConnectSearchToService() {
    SetServiceIdentity({g_ProductInfo.productId, g_ProductInfo.usageReportUrl});
    g_SearchController.SetDefinitionFetchHook(FetchEngineDefinitionHook);
    g_SearchController.SetUsageReportHook(SendUsageReportHook);
}

}  // namespace

std::string MakeAppUserModelId(int productId) {
    return "AppID_" + std::to_string(productId) + "_2.NoVersion";
}

void InitOsInfo() {
    CStringW os;
    GetOsDescription(os);
    g_AppContext.SetOsText(platform::WideToUtf8(os));
}

CTelvApp* GetTelvApp() {
    return g_theApp;
}

CTelvApp::CTelvApp() {
    g_theApp = this;
    // The desktop identity: on X11 the class of every window (WM_CLASS).
    const wxString id = MakeAppUserModelId(g_ProductInfo.productId);
    SetAppName(id);
    SetClassName(id);
    SetVendorName("Holvenbay");
    // No display name of its own: on GTK it would replace the class.
    RegisterUIStyles();
}

CTelvApp::~CTelvApp() {
    // With a worker still inside a transfer, releasing libcurl would pull the ground from under it;
    // the process ends anyway.
    if (curlReady_ && threadsJoined_) curl_global_cleanup();
    if (g_theApp == this) g_theApp = nullptr;
}

bool CTelvApp::OnInit() {
    wxSetAssertHandler(LogAssert);
    // wx's default log target opens message boxes; the program's log goes to standard error.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();

    g_notifier = std::make_shared<CWxUserNotifier>();
    platform::SetUserNotifier(g_notifier);

    g_AppContext.version = kProductVersion;
    g_AppContext.versionSuffix = kProductVersionSuffix;
    LoadSettings();
    InitAppPaths(g_ProductInfo.productName);
    if (curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) curlReady_ = true;
    InitOsInfo();
    ConnectSearchToService();

    // The update check runs before any window; when the updater takes over, start-up ends through
    // the main loop (OnRun) so that clean-up runs and the exit code is 0. Without a running updater
    // the program goes on.
    if (RunStartupUpdateCheck() == StartupUpdateResult::UpdaterStarted) {
        endedForUpdate_ = true;
        RequestQuit();
        return true;
    }
    if (quitRequested_) return true;

    document_ = std::make_unique<CTelvDoc>();
    return CreateMainWindow();
}

bool CTelvApp::CreateMainWindow() {
    auto* frame = new CMainFrame;
    if (!frame->Create()) {
        frame->Destroy();
        return false;
    }
    SetTopWindow(frame);
    frame->Show();
    frame->Update();
    return true;
}

int CTelvApp::OnRun() {
    if (quitRequested_ && !GetTopWindow()) return 0;
    return wxApp::OnRun();
}

void CTelvApp::RequestQuit() {
    quitRequested_ = true;
    // From any thread: the main loop takes it up. The frame closes the ordinary way, so the
    // workers are shut down; without a frame the loop just ends.
    CallAfter([this] {
        if (wxWindow* top = GetTopWindow())
            top->Close(true);
        else
            ExitMainLoop();
    });
}

int CTelvApp::OnExit() {
    if (g_notifier) g_notifier->Detach();
    platform::SetUserNotifier(nullptr);
    SetSearchEvents(nullptr);
    // Closing the frame has already joined the workers; this covers every other way out.
    if (platform::RunningThreadCount() > 0) {
        g_SearchController.ShutdownSearch();
        platform::RequestShutdown();
        NoteThreadsJoined(platform::JoinAllThreads(kThreadJoinBoundMs));
    }
    return wxApp::OnExit();
}
