#include "ui/TelvApp.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/thread.h>

#include <cstdio>

#include "app/ProgramLifecycle.h"
#include "foundation/AppContext.h"
#include "platform/Signals.h"
#include "search/ProductInfo.h"
#include "search/SearchEvents.h"
#include "service/Updater.h"
#include "ui/MainFrame.h"
#include "ui/ModalLoopWatch.h"
#include "ui/TelvDoc.h"
#include "ui/Themes.h"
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

// A noted close signal becomes the program's own close, on the main loop.
class CCloseSignalHandler : public wxEventLoopSourceHandler {
  public:
    void OnReadWaiting() override {
        if (platform::TakeCloseSignal() == 0) return;
        if (CTelvApp* app = GetTelvApp()) app->RequestQuit();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
};

// How soon the close looks again whether the loops it ended have returned.
constexpr int kQuitRetryMs = 20;

}  // namespace

std::string MakeAppUserModelId(int productId) {
    return "AppID_" + std::to_string(productId) + "_2.NoVersion";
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
    ReleaseProgram();
    if (g_theApp == this) g_theApp = nullptr;
}

bool CTelvApp::OnInit() {
    wxSetAssertHandler(LogAssert);
    // wx's default log target opens message boxes; the program's log goes to standard error.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    // Before the first box, which start-up may already show.
    ShowFocusMarksFromTheStart();

    g_notifier = std::make_shared<CWxUserNotifier>();
    platform::SetUserNotifier(g_notifier);
    // Before the update check, which may hold start-up for seconds: a signal meanwhile is acted on
    // once the main loop runs. The handlers themselves are in place since main began.
    WatchCloseSignals();

    // The update check runs before any window; when the updater takes over, start-up ends through
    // the main loop (OnRun) so that clean-up runs and the exit code is 0. Without a running updater
    // the program goes on.
    if (StartProgram() == StartupUpdateResult::UpdaterStarted) {
        endedForUpdate_ = true;
        RequestQuit();
        return true;
    }
    // A signal noted so far ends the program through its close without showing a window first.
    if (platform::CloseSignalNoted()) RequestQuit();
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

void CTelvApp::WatchCloseSignals() {
    if (!platform::InstallCloseSignals()) {
        std::fprintf(stderr, "SIGTERM, SIGINT and SIGHUP end the program without its close\n");
        return;
    }
    closeSignalHandler_ = std::make_unique<CCloseSignalHandler>();
    closeSignalSource_.reset(wxEventLoopBase::AddSourceForFD(
        platform::CloseSignalFd(), closeSignalHandler_.get(), wxEVENT_SOURCE_INPUT));
    if (closeSignalSource_) return;
    // Nobody would read the pipe: the signals end the program as if it had no handler, and one
    // noted meanwhile still takes the close.
    std::fprintf(stderr, "the main loop cannot watch for SIGTERM, SIGINT and SIGHUP\n");
    if (platform::TakeDownCloseSignals() != 0) RequestQuit();
}

int CTelvApp::OnRun() {
    if (quitRequested_ && !GetTopWindow()) return 0;
    return wxApp::OnRun();
}

void CTelvApp::RequestQuit() {
    quitRequested_ = true;
    // From any thread: the main loop takes it up. The frame closes the ordinary way, so the
    // workers are shut down; without a frame the loop just ends.
    CallAfter([this] { QuitOutsideDialogs(); });
}

void CTelvApp::QuitOutsideDialogs() {
    // No window may go from under a dialog, box or menu that is still in its own loop (the stack
    // of a dialog lives in the handler that runs it): each is ended as if cancelled, and the
    // window closes only once the main loop is the one running again.
    CModalLoopWatch& loops = CModalLoopWatch::Get();
    loops.EndAll();
    if (!loops.AllReturned()) {
        if (!quitRetry_) {
            quitRetry_ = std::make_unique<wxTimer>(this);
            Bind(
                wxEVT_TIMER, [this](wxTimerEvent&) { QuitOutsideDialogs(); }, quitRetry_->GetId());
        }
        quitRetry_->StartOnce(kQuitRetryMs);
        return;
    }
    if (wxWindow* top = GetTopWindow())
        top->Close(true);
    else
        ExitMainLoop();
}

int CTelvApp::OnExit() {
    quitRetry_.reset();
    closeSignalSource_.reset();
    closeSignalHandler_.reset();
    if (g_notifier) g_notifier->Detach();
    platform::SetUserNotifier(nullptr);
    SetSearchEvents(nullptr);
    // Closing the frame has already run the close; this covers every other way out.
    CloseProgram();
    return wxApp::OnExit();
}
