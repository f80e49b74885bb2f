#pragma once
// Tab and Shift+Tab in the main window: a fixed cycle of controls that skips whatever a user
// cannot reach now (hidden, disabled, or pushed out of its parent's visible area).
#include <vector>

class wxWindow;

// Shown, enabled, taking the keyboard focus, and with part of it inside the client area of each of
// its parents.
bool IsReachableByKeyboard(wxWindow* window);

// Where Tab (`forward`) or Shift+Tab leads from `current`: the next reachable entry of `order`
// after the one that is or holds `current`, round the end; from outside the cycle, the first
// reachable entry (the last one backwards). Null when no entry is reachable.
wxWindow* NextInFocusCycle(const std::vector<wxWindow*>& order, wxWindow* current, bool forward);
