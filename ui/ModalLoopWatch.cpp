#include "ui/ModalLoopWatch.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/window.h>

#include <algorithm>

namespace {

// The few toolkit calls wx has no word for, looked up in the toolkit wx has loaded.
struct ToolkitCalls {
    using DialogResponse = void (*)(void* dialog, int response);
    using TypeGetter = unsigned long (*)();
    using InstanceIsA = int (*)(void* instance, unsigned long type);
    using MenuPopdown = void (*)(void* menu);

    ToolkitCalls()
        : respond(reinterpret_cast<DialogResponse>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"))),
          dialogType(reinterpret_cast<TypeGetter>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"))),
          isA(reinterpret_cast<InstanceIsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"))),
          popdown(reinterpret_cast<MenuPopdown>(dlsym(RTLD_DEFAULT, "gtk_menu_popdown"))) {}

    // A window of the toolkit's own dialog class: it ends through its response, as its buttons do.
    bool IsToolkitDialog(void* widget) const {
        return widget && dialogType && isA && respond && isA(widget, dialogType());
    }

    DialogResponse respond;
    TypeGetter dialogType;
    InstanceIsA isA;
    MenuPopdown popdown;
};

const ToolkitCalls& Toolkit() {
    static const ToolkitCalls calls;
    return calls;
}

constexpr int kResponseDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT: the window's close button

// Registered before main, ahead of every hook a window or a test registers later.
CModalLoopWatch* const g_watch = [] {
    auto* watch = new CModalLoopWatch;
    watch->Register();
    return watch;
}();

}  // namespace

CModalLoopWatch& CModalLoopWatch::Get() { return *g_watch; }

int CModalLoopWatch::Enter(wxDialog* dialog) {
    // Once the program ends, nothing new asks the user anything.
    if (ending_) return wxID_CANCEL;
    loops_.push_back(Loop{dialog, nullptr, false});
    return wxID_NONE;
}

void CModalLoopWatch::Exit(wxDialog* dialog) {
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
        if (it->dialog == dialog) {
            loops_.erase(std::next(it).base());
            return;
        }
}

void CModalLoopWatch::MenuShown(wxMenu* menu) { loops_.push_back(Loop{nullptr, menu, false}); }

void CModalLoopWatch::MenuGone(wxMenu* menu) {
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
        if (it->menu == menu) {
            loops_.erase(std::next(it).base());
            return;
        }
}

bool CModalLoopWatch::End(const Loop& loop) {
    const ToolkitCalls& toolkit = Toolkit();
    if (loop.menu) {
        // Hidden, the menu's loop returns as after Escape.
        if (toolkit.popdown && loop.menu->m_menu) toolkit.popdown(loop.menu->m_menu);
        return true;
    }
    // The toolkit's own dialogs (the file chooser, message boxes) run loops wx cannot end; their
    // response ends them as their close button does, and the file chooser then ends its wx loop.
    if (toolkit.IsToolkitDialog(loop.dialog->GetHandle())) {
        toolkit.respond(loop.dialog->GetHandle(), kResponseDeleteEvent);
        return true;
    }
    if (!loop.dialog->IsModal()) return false;  // its loop has not begun yet
    loop.dialog->EndModal(wxID_CANCEL);
    return true;
}

void CModalLoopWatch::EndAll() {
    ending_ = true;
    // The innermost only: a wx loop ends only while it is the one running, so each outer one is
    // ended once the loops inside it have returned (the caller calls again).
    if (loops_.empty() || loops_.back().ended) return;
    const Loop inner = loops_.back();
    // A dialog may have entered twice (the file chooser does, through its base's ShowModal).
    auto mark = [&](bool ended) {
        for (Loop& loop : loops_)
            if (loop.dialog == inner.dialog && loop.menu == inner.menu) loop.ended = ended;
    };
    mark(true);
    if (!End(inner)) mark(false);
}

bool CModalLoopWatch::AllReturned() const {
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (!loops_.empty() || !active) return false;
    // Where something else drives the events (the in-process tests), the application has no main
    // loop of its own, and the dialogs' loops are all there is to wait for.
    const wxEventLoopBase* main = wxTheApp ? wxTheApp->GetMainLoop() : nullptr;
    return !main || (active == main && !active->IsYielding());
}

bool PopupMenuWatched(wxWindow* window, wxMenu* menu, const wxPoint& at) {
    CModalLoopWatch& watch = CModalLoopWatch::Get();
    if (watch.Ending()) return false;
    watch.MenuShown(menu);
    const bool shown = window->PopupMenu(menu, at);
    watch.MenuGone(menu);
    return shown;
}
