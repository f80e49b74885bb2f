#pragma once
// Every loop of its own the user can be in while the main loop waits under it: wx's dialogs (wxGTK's
// file chooser among them), the toolkit's message boxes and its other native dialogs, all of which
// pass through wxModalDialogHook, and pop-up menus, which are shown through PopupMenuWatched. The
// close ends them as Cancel or Escape would and destroys no window until every one has returned.
#include <wx/gdicmn.h>
#include <wx/modalhook.h>

#include <vector>

class wxMenu;
class wxWindow;

class CModalLoopWatch : public wxModalDialogHook {
  public:
    // The one watch of the process. It is registered at static initialisation, before any other
    // hook, so it is asked last: a dialog another hook answers without showing it (the tests' box
    // recorder) never reaches it, and the close never waits for a dialog that was not shown.
    static CModalLoopWatch& Get();

    // From now on a new dialog or box is answered Cancel without being shown, and the innermost
    // loop still running is ended as if cancelled; the caller calls again, until AllReturned, to
    // end each outer one once those inside it have returned.
    void EndAll();
    // No dialog, box or menu runs a loop of its own, and the loop running is the main one.
    bool AllReturned() const;
    bool Ending() const { return ending_; }

    // For PopupMenuWatched: the menu's loop is known while it runs.
    void MenuShown(wxMenu* menu);
    void MenuGone(wxMenu* menu);

  protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

  private:
    struct Loop {
        wxDialog* dialog = nullptr;
        wxMenu* menu = nullptr;
        bool ended = false;
    };
    // False when the loop cannot be ended yet (it has not begun).
    static bool End(const Loop& loop);

    std::vector<Loop> loops_;  // innermost last; main thread only
    bool ending_ = false;
};

// wxWindow::PopupMenu, with the menu's loop known to the close. Returns what PopupMenu returns.
bool PopupMenuWatched(wxWindow* window, wxMenu* menu, const wxPoint& at);
