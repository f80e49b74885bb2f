#include "ui/WxUserNotifier.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "foundation/Settings.h"
#include "ui/TelvApp.h"

namespace {
// The main window when it is on screen; boxes are centred on it.
wxWindow* DefaultParent(wxWindow* parent) {
    if (parent) return parent;
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return top && top->IsShown() ? top : nullptr;
}

void AppendToMessageLog(const wxString& text) { AppendToOptInLog("messageLog", text.utf8_string()); }
// wxGTK gives a box no window title when the caption is its own default caption ("Message").
// The native window only exists once the box is shown, so the title is set on it from there.
class CBoxTitleSetter : public wxTimer {
  public:
    CBoxTitleSetter(wxMessageDialog* box, const wxString& caption) : box_(box), caption_(caption) {}
    void Notify() override {
        if (!box_->GetHandle()) return;
        box_->wxTopLevelWindow::SetTitle(caption_);  // the window's own title, not the box's caption
        Stop();
    }

  private:
    wxMessageDialog* box_;
    wxString caption_;
};

// The boxes on screen, innermost last; main thread only.
std::vector<wxMessageDialog*> g_openBoxes;

// While a box is on screen it is in g_openBoxes.
class COpenBox {
  public:
    explicit COpenBox(wxMessageDialog* box) : box_(box) { g_openBoxes.push_back(box); }
    ~COpenBox() {
        g_openBoxes.erase(std::remove(g_openBoxes.begin(), g_openBoxes.end(), box_), g_openBoxes.end());
    }
    COpenBox(const COpenBox&) = delete;
    COpenBox& operator=(const COpenBox&) = delete;

  private:
    wxMessageDialog* box_;
};

int ShowMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    AppendToMessageLog(text);
    // As wxMessageBox: an icon unless one is given, and wxOK, wxYES, ... as the answer.
    if (!(style & wxICON_NONE) && !(style & wxICON_MASK))
        style |= style & wxYES ? wxICON_QUESTION : wxICON_INFORMATION;
    wxMessageDialog box(DefaultParent(parent), text, caption, style);
    CBoxTitleSetter titleSetter(&box, caption);
    if (caption == wxMessageBoxCaptionStr) titleSetter.Start(5);
    const COpenBox open(&box);
    switch (box.ShowModal()) {
        case wxID_OK:
            return wxOK;
        case wxID_YES:
            return wxYES;
        case wxID_NO:
            return wxNO;
        case wxID_HELP:
            return wxHELP;
        default:
            return wxCANCEL;
    }
}
}  // namespace

void AppendToOptInLog(const char* key, const std::string& text) {
    const std::string path = g_Settings.GetString("UI", key);
    if (path.empty()) return;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (out) out << text << "\n" << std::flush;
}

int ShowStyledMessageBox(const wxString& text, long style, wxWindow* parent) {
    return ShowMessageBox(text, platform::kAppCaption, style, parent);
}

int ShowPlainMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    return ShowMessageBox(text, caption, style, parent);
}

bool EndOpenMessageBoxes() {
    // The toolkit's box runs its own loop, which wx cannot end; the toolkit's answer for a box
    // closed by its window's close button ends it, and the box returns Cancel.
    using DialogResponse = void (*)(void* dialog, int response);
    static const auto respond = reinterpret_cast<DialogResponse>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    constexpr int kResponseDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT
    for (wxMessageDialog* box : g_openBoxes)
        if (respond && box->GetHandle()) respond(box->GetHandle(), kResponseDeleteEvent);
    return !g_openBoxes.empty();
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
