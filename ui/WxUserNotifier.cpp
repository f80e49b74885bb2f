#include "ui/WxUserNotifier.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <fstream>

#include "foundation/Settings.h"
#include "ui/TelvApp.h"

namespace {
// The main window when it is on screen; boxes are centred on it.
wxWindow* DefaultParent(wxWindow* parent) {
    if (parent) return parent;
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return top && top->IsShown() ? top : nullptr;
}

// Opt-in ([UI] messageLog=<file>): each box's text is also appended to that file, ended by a line
// break, so a script driving the program from outside can read what the boxes said.
void AppendToMessageLog(const wxString& text) {
    const std::string path = g_Settings.GetString("UI", "messageLog");
    if (path.empty()) return;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (out) out << text.utf8_string() << "\n" << std::flush;
}
}  // namespace

int ShowStyledMessageBox(const wxString& text, long style, wxWindow* parent) {
    AppendToMessageLog(text);
    return wxMessageBox(text, platform::kAppCaption, style, DefaultParent(parent));
}

int ShowPlainMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    AppendToMessageLog(text);
    return wxMessageBox(text, caption, style, DefaultParent(parent));
}

void CWxUserNotifier::Detach() {
    std::lock_guard<std::mutex> hold(lock_);
    attached_ = false;
}

bool CWxUserNotifier::Show(std::function<void()> show) {
    if (wxIsMainThread()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!attached_ || !wxTheApp) return false;
        }
        show();  // modal: the lock must not be held meanwhile
        return true;
    }
    // Held while queueing, so the application object cannot go in between.
    std::lock_guard<std::mutex> hold(lock_);
    if (!attached_ || !wxTheApp) return false;
    wxTheApp->CallAfter(std::move(show));
    return true;
}

void CWxUserNotifier::ShowPlainMessage(const std::string& text, const std::string& caption) {
    const wxString wText = wxString::FromUTF8(text), wCaption = wxString::FromUTF8(caption);
    if (!Show([wText, wCaption] { ShowPlainMessageBox(wText, wCaption); }))
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
}

void CWxUserNotifier::ShowStyledMessage(const std::string& text) {
    const wxString wText = wxString::FromUTF8(text);
    if (!Show([wText] { ShowStyledMessageBox(wText); }))
        std::fprintf(stderr, "[%s] %s\n", platform::kAppCaption, text.c_str());
}

void CWxUserNotifier::RequestQuit() {
    std::lock_guard<std::mutex> hold(lock_);
    if (CTelvApp* app = GetTelvApp(); attached_ && app) app->RequestQuit();
}
