#include "ui/DockManager.h"

#include <wx/aui/dockart.h>
#include <wx/aui/floatpane.h>
#include <wx/sizer.h>

#include "foundation/AppContext.h"
#include "ui/Themes.h"

namespace {

// The floating window's own resizable edge, on each side.
constexpr int kFrameEdge = 4;

// A floating pane's window. The toolkit's small caption takes the system's highlight colour in
// every style, so the window goes without it and shows the pane's caption instead, which the
// docking manager draws and which moves the window, docks it again and closes it as a docked
// caption does.
class CFloatingPane : public wxAuiFloatingFrame {
  public:
    CFloatingPane(wxWindow* parent, CDockManager* owner, const wxAuiPaneInfo& pane)
        : wxAuiFloatingFrame(
              parent, owner, pane, wxID_ANY,
              wxRESIZE_BORDER | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxCLIP_CHILDREN),
          owner_(owner),
          window_(pane.window),
          caption_(pane.caption),
          closeButton_(pane.HasCloseButton()),
          content_(pane.window ? pane.window->GetSize() : wxDefaultSize) {
        Bind(wxEVT_AUI_PANE_CLOSE, &CFloatingPane::OnCaptionClose, this);
        // The manager hands the pane over after this constructor; the caption follows once it has.
        CallAfter([this] { ShowCaption(); });
    }

  private:
    void ShowCaption() {
        wxAuiManager& inner = GetAuiManager();
        wxAuiPaneInfo& pane = inner.GetPane(window_);
        if (!pane.IsOk()) return;
        pane.CaptionVisible(true).Caption(caption_).CloseButton(closeButton_).PaneBorder(true).Gripper(false);
        PaintDockArt(&inner, GetUIStylePalette(g_AppContext.uiStyle));
        // The content keeps the size it had docked; the caption and the border come on top of it.
        wxAuiDockArt* art = inner.GetArtProvider();
        const int border = art->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
        const wxSize client(content_.x + 2 * border,
                            content_.y + art->GetMetric(wxAUI_DOCKART_CAPTION_SIZE) + 2 * border);
        SetSize(GetSize() + client - GetClientSize());
        inner.Update();
    }

    void OnCaptionClose(wxAuiManagerEvent& event) {
        // The caption's close button closes the pane in the main window's manager, which also takes
        // this window down; done after the button's own handling has ended.
        event.Veto();
        CDockManager* owner = owner_;
        wxWindow* window = window_;
        owner->CallAfter([owner, window] { owner->ClosePaneAsUser(window); });
    }

    CDockManager* owner_;
    wxWindow* window_;
    wxString caption_;
    bool closeButton_;
    wxSize content_;
};

}  // namespace

wxAuiFloatingFrame* CDockManager::CreateFloatingFrame(wxWindow* parent, const wxAuiPaneInfo& pane) {
    // Still docked here: the window has its docked size. A pane too small to show its content (a
    // hidden one has no size) gets the size its content needs.
    if (pane.window) {
        wxSize content = pane.window->GetSize();
        content.IncTo(pane.window->GetMinSize());
        content.IncTo(pane.best_size);
        pane.window->SetSize(content);
        // Near the final size from the start; the window sets it exactly once its caption shows.
        const int border = GetArtProvider()->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
        const int caption = GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
        GetPane(pane.window)
            .FloatingSize(content.x + 2 * (border + kFrameEdge),
                          content.y + caption + 2 * (border + kFrameEdge));
    }
    return new CFloatingPane(parent, this, pane);
}

void CDockManager::ClosePaneAsUser(wxWindow* window) {
    wxAuiPaneInfo& pane = GetPane(window);
    if (!pane.IsOk()) return;
    wxAuiManagerEvent event(wxEVT_AUI_PANE_CLOSE);
    event.SetManager(this);
    event.SetPane(&pane);
    ProcessMgrEvent(event);
    if (event.GetVeto()) return;
    // The floating window goes only later; its layout must let go of the pane window now, as the
    // manager lays the pane out again at once (in a hidden floating window of its own).
    if (wxSizer* holder = window->GetContainingSizer()) holder->Detach(window);
    ClosePane(pane);
    Update();
}
