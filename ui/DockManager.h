#pragma once
// The main window's docking manager. A pane dragged out of its dock floats in a window whose
// caption is the pane's own, drawn in the style's colours like a docked caption, at the size the
// pane had docked (at least the size its content needs).
#include <wx/aui/framemanager.h>

class CDockManager : public wxAuiManager {
  public:
    wxAuiFloatingFrame* CreateFloatingFrame(wxWindow* parent, const wxAuiPaneInfo& pane) override;
    // Closes a pane as its close button does: the close notice goes out first, and a veto keeps it.
    void ClosePaneAsUser(wxWindow* window);
};
