#include "ui/WxUserNotifier.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <fstream>

#include "foundation/Settings.h"
#include "ui/ModalLoopWatch.h"
#include "ui/TelvApp.h"

namespace {
// The main window when it is on screen; boxes are centred on it.
wxWindow* DefaultParent(wxWindow* parent) {
    if (parent) return parent;
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return top && top->IsShown() ? top : nullptr;
}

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

int ShowMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    // The program is ending: nothing more is asked or said in a box.
    if (CModalLoopWatch::Get().Ending()) return wxCANCEL;
    AppendToTranscript(kMessageLogKey, text.utf8_string());
    // As wxMessageBox: an icon unless one is given, and wxOK, wxYES, ... as the answer.
    if (!(style & wxICON_NONE) && !(style & wxICON_MASK))
        style |= style & wxYES ? wxICON_QUESTION : wxICON_INFORMATION;
    wxMessageDialog box(DefaultParent(parent), text, caption, style);
    CBoxTitleSetter titleSetter(&box, caption);
    if (caption == wxMessageBoxCaptionStr) titleSetter.Start(5);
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

void AppendToTranscript(const char* key, const std::string& line) {
    const std::string path = g_Settings.GetString("UI", key);
    if (path.empty()) return;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (out) out << line << "\n" << std::flush;
}

int ShowStyledMessageBox(const wxString& text, long style, wxWindow* parent) {
    return ShowMessageBox(text, platform::kAppCaption, style, parent);
}

int ShowPlainMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    return ShowMessageBox(text, caption, style, parent);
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
