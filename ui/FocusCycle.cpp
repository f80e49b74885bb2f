/*
 * Decides where Tab or Shift+Tab moves: a window counts as reachable when it is shown, enabled,
 * takes keyboard focus and still shows part of itself inside each parent's client area, and the
 * cycle steps round a fixed list to the next such window.
 */
#include "ui/FocusCycle.h"

#include <wx/toplevel.h>
#include <wx/window.h>

bool IsReachableByKeyboard(wxWindow* window) {
    if (!window || !window->IsShownOnScreen() || !window->IsEnabled() ||
        !window->CanAcceptFocusFromKeyboard())
        return false;
    wxRect seen = window->GetScreenRect();
    // The window's screen rectangle is cut down by each parent's client area, up to its top-level
    // window.
    for (wxWindow* parent = window->GetParent(); parent && !seen.IsEmpty(); parent = parent->GetParent()) {
        seen.Intersect(wxRect(parent->ClientToScreen(wxPoint(0, 0)), parent->GetClientSize()));
        if (parent->IsTopLevel()) break;
    }
    return !seen.IsEmpty();
}

wxWindow* NextInFocusCycle(const std::vector<wxWindow*>& order, wxWindow* current, bool forward) {
    const int count = static_cast<int>(order.size());
    if (count == 0) return nullptr;
    int at = -1;
    for (int i = 0; i < count && at < 0; ++i)
        if (order[i] && current && (order[i] == current || order[i]->IsDescendant(current))) at = i;
    if (at < 0) at = forward ? count - 1 : 0;  // so that the first step lands on the first (last) entry
    for (int step = 1; step <= count; ++step) {
        // Wraps both ways: with 4 entries, at 0 and going backwards, step 1 gives index 3.
        const int i = ((at + (forward ? step : -step)) % count + count) % count;
        if (IsReachableByKeyboard(order[i])) return order[i];
    }
    return nullptr;
}
