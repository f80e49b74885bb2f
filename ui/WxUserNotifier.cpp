#include "ui/WxUserNotifier.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <cstdio>

#include "ui/TelvApp.h"

namespace {
// The main window when it is on screen; boxes are centred on it.
wxWindow* DefaultParent(wxWindow* parent) {
    if (parent) return parent;
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return top && top->IsShown() ? top : nullptr;
}
}  // namespace

int ShowStyledMessageBox(const wxString& text, long style, wxWindow* parent) {
    return wxMessageBox(text, platform::kAppCaption, style, DefaultParent(parent));
}

int ShowPlainMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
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
