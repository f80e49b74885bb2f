#pragma once
// Message boxes for the lower layers, shown on the main thread. A call from a worker thread
// queues the box and returns at once, so no worker ever waits for the user.
#include <wx/string.h>

#include <functional>
#include <mutex>
#include <string>

#include "platform/UserNotifier.h"

class wxWindow;

// The program's styled box: caption "Telvanis". Main thread only; returns wxOK, wxYES, ...
int ShowStyledMessageBox(const wxString& text, long style = 0x4 /* wxOK */, wxWindow* parent = nullptr);
// The plain box with the caller's caption. Main thread only.
int ShowPlainMessageBox(const wxString& text, const wxString& caption, long style = 0x4 /* wxOK */,
                        wxWindow* parent = nullptr);

// Opt-in ([UI] <key>=<file>): `text` is also appended to that file, ended by a line break, so a
// script driving the program from outside can read what it showed: "messageLog" for the boxes'
// texts, "pageLog" for the page log's lines (that box lies below the visible area).
void AppendToOptInLog(const char* key, const std::string& text);

// Ends every box that is on screen as its window's close button would (the box returns wxCANCEL);
// true when there was one. Main thread only; the boxes go once their loops have returned.
bool EndOpenMessageBoxes();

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
