#pragma once
// The application object: start-up in its fixed order, the main loop, and the orderly end.
#include <wx/app.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>
#include <string>

class CTelvDoc;
class wxEventLoopSource;
class wxEventLoopSourceHandler;

// "AppID_<product id>_2.NoVersion": the program's desktop identity, its windows' class.
std::string MakeAppUserModelId(int productId);

class CTelvApp : public wxApp {
public:
    CTelvApp();
    ~CTelvApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    // Ends the program through the main loop, so that clean-up runs and the exit code is 0: the
    // main window closes as its close button closes it. Dialogs, boxes and menus still open
    // (native ones too) are ended as if cancelled first, and the window goes only once each of
    // their loops has returned. Safe from any thread, also before the main loop has started.
    // SIGTERM, SIGINT and SIGHUP come here.
    void RequestQuit();
    bool IsQuitRequested() const { return quitRequested_; }

    CTelvDoc* GetDocument() const { return document_.get(); }

    // Whether start-up ended early because the updater took over.
    bool EndedForUpdate() const { return endedForUpdate_; }

private:
    bool CreateMainWindow();
    void WatchCloseSignals();
    // Closes the main window once no dialog, box or menu runs a loop of its own.
    void QuitOutsideDialogs();

    std::unique_ptr<CTelvDoc> document_;
    std::unique_ptr<wxEventLoopSourceHandler> closeSignalHandler_;
    std::unique_ptr<wxEventLoopSource> closeSignalSource_;
    std::unique_ptr<wxTimer> quitRetry_;
    std::atomic<bool> quitRequested_{false};
    bool endedForUpdate_ = false;
};

// The running application object, or null before it exists and after it is gone.
CTelvApp* GetTelvApp();
