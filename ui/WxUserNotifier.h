#pragma once
// Message boxes for the lower layers, shown on the main thread. A call from a worker thread
// queues the box and returns at once, so no worker ever waits for the user.
#include <wx/string.h>

#include <functional>
#include <mutex>
#include <string>

#include "platform/UserNotifier.h"

class wxWindow;

// Opt-in records of what the user was told ([UI] messageLog=<file>: the boxes' texts; [UI]
// pageLog=<file>: the lines the page log shows), so that a script driving the program from outside
// can read them. Appends `line` and a line break to the file the setting `key` names, if any.
inline constexpr const char* kMessageLogKey = "messageLog";
inline constexpr const char* kPageLogKey = "pageLog";
void AppendToTranscript(const char* key, const std::string& line);

// The program's styled box: caption "Telvanis". Main thread only; returns wxOK, wxYES, ... A box
// ended by the program's close, or asked for once it ends, answers wxCANCEL (ModalLoopWatch).
int ShowStyledMessageBox(const wxString& text, long style = 0x4 /* wxOK */, wxWindow* parent = nullptr);
// The plain box with the caller's caption. Main thread only.
int ShowPlainMessageBox(const wxString& text, const wxString& caption, long style = 0x4 /* wxOK */,
                        wxWindow* parent = nullptr);

class CWxUserNotifier : public platform::IUserNotifier {
public:
    void ShowPlainMessage(const std::string& text, const std::string& caption) override;
    void ShowStyledMessage(const std::string& text) override;
    void RequestQuit() override;
    // After this every call goes to standard error: the application object is about to go.
    void Detach();

private:
    // Runs `show` now on the main thread, or queues it there from another thread; false when
    // the notifier is detached.
    bool Show(std::function<void()> show);

    std::mutex lock_;
    bool attached_ = true;  // guarded by lock_
};
