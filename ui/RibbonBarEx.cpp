/*
 * Gives the ribbon bar and its button bars a keyboard turn. HandleKey is the entry point: F10
 * enters and leaves, arrows and Tab step through the key stops that KeyStops lists, Enter or Space
 * activates one, and Escape gives the focus back. The current stop lives in stop_ and the turn in
 * keyboard_. MoveTo moves the focus and the mark, and each paint handler draws the mark's frame
 * after the base painting. A modal-dialog hook re-reads the pointer after each box so hover marks
 * match where it really is.
 */
#include "ui/RibbonBarEx.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/ribbon/control.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>

#include <algorithm>

#include "foundation/AppContext.h"
#include "ui/FocusCycle.h"
#include "ui/Themes.h"

namespace {

// Serves as both the pen width and the inset, so the frame's line sits inside the item's rectangle
// and does not straddle its border.
constexpr int kMarkWidth = 2;

// The keyboard's mark: a frame inside `rect` in the style's focus colour.
void DrawKeyMark(wxDC& dc, const wxRect& rect) {
    dc.SetPen(wxPen(FocusMarkColour(g_AppContext.uiStyle), kMarkWidth));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // A copy, because wxRect::Deflate changes the rectangle it is called on and `rect` is const.
    wxRect inside = rect;
    dc.DrawRectangle(inside.Deflate(kMarkWidth));
}

}  // namespace

// The mark is painted only while the bar has the focus, so gaining or losing it must repaint the
// bar.
CRibbonButtonBarEx::CRibbonButtonBarEx(wxWindow* parent) : wxRibbonButtonBar(parent) {
    // Bound, so it runs before the bar's own painting, which it calls first.
    Bind(wxEVT_PAINT, &CRibbonButtonBarEx::OnPaintWithMark, this);
    // Skip lets the focus event's default handling go on after the repaint is queued.
    auto redraw = [this](wxFocusEvent& event) {
        event.Skip();
        Refresh();
    };
    Bind(wxEVT_SET_FOCUS, redraw);
    Bind(wxEVT_KILL_FOCUS, redraw);
}

// Records the disabled ids itself as well as passing the change on to the base bar.
void CRibbonButtonBarEx::EnableButton(int buttonId, bool enable) {
    if (enable)
        disabled_.erase(buttonId);
    else
        disabled_.insert(buttonId);
    wxRibbonButtonBar::EnableButton(buttonId, enable);
}

// The ids in the bar's own item order, which is the order the keys step through and the order
// KeepKeyStopUsable searches in.
std::vector<int> CRibbonButtonBarEx::ButtonIds() const {
    std::vector<int> ids;
    for (size_t i = 0; i < GetButtonCount(); ++i) ids.push_back(GetItemId(GetItem(i)));
    return ids;
}

// Skipping an unchanged id saves a repaint; wxID_NONE removes the mark.
void CRibbonButtonBarEx::SetMarkedButton(int buttonId) {
    if (marked_ == buttonId) return;
    marked_ = buttonId;
    Refresh();
}

void CRibbonButtonBarEx::OnPaintWithMark(wxPaintEvent& event) {
    wxRibbonButtonBar::OnPaint(event);
    // An empty rect means the marked id is not an item of this bar, so nothing is drawn.
    if (marked_ == wxID_NONE || !HasFocus()) return;
    const wxRect rect = GetItemRect(marked_);
    if (rect.IsEmpty()) return;
    wxPaintDC dc(this);
    DrawKeyMark(dc, rect);
}

// The hook is registered here and unregistered in the destructor, so it never outlives the bar it
// calls back.
CRibbonBarEx::CRibbonBarEx(wxWindow* parent, wxWindowID id)
    : wxRibbonBar(parent, id, wxDefaultPosition, wxDefaultSize, wxRIBBON_BAR_SHOW_PAGE_LABELS) {
    modalWatch_.Register();
    Bind(wxEVT_PAINT, &CRibbonBarEx::OnPaintWithMark, this);
    Bind(wxEVT_SET_FOCUS, &CRibbonBarEx::OnFocusChange, this);
    Bind(wxEVT_KILL_FOCUS, &CRibbonBarEx::OnFocusChange, this);
}

CRibbonBarEx::~CRibbonBarEx() { modalWatch_.Unregister(); }

void CRibbonBarEx::CModalWatch::Exit(wxDialog*) {
    // After the box has gone, once the pointer's place is known again.
    bar_->CallAfter([bar = bar_] { bar->RefreshHover(); });
}

// Collects the bar and every window under it breadth-first. The loop uses an index because the
// vector grows while it is walked.
void CRibbonBarEx::RefreshHover() {
    const wxPoint pointer = wxGetMousePosition();
    std::vector<wxWindow*> windows = {this};
    for (size_t i = 0; i < windows.size(); ++i)
        for (wxWindow* child : windows[i]->GetChildren()) windows.push_back(child);
    for (wxWindow* window : windows) {
        // The bar, its panels and button bars keep their hover marks in themselves; a pointer
        // event at the real place makes each one recompute them.
        if (window != this && !dynamic_cast<wxRibbonPanel*>(window) &&
            !dynamic_cast<wxRibbonButtonBar*>(window))
            continue;
        const wxPoint at = window->ScreenToClient(pointer);
        const bool inside = wxRect(window->GetClientSize()).Contains(at);
        // A pointer outside the window gets a leave event, so a hover mark left over from before
        // the box is cleared.
        wxMouseEvent event(inside ? wxEVT_MOTION : wxEVT_LEAVE_WINDOW);
        event.SetPosition(at);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }
}

// A hidden tab or an unknown page gives an empty rect, which the painter treats as nothing to
// draw.
wxRect CRibbonBarEx::GetTabRect(wxRibbonPage* page) const {
    for (size_t i = 0; i < m_pages.GetCount(); ++i) {
        const wxRibbonPageTabInfo& info = m_pages.Item(i);
        if (info.page == page && info.shown) return info.rect;
    }
    return wxRect();
}

wxWindow* CRibbonBarEx::KeyStop::Window() const {
    // A tab stop focuses the page's parent window and a button stop focuses its button bar; the
    // mark, not the focus, tells which part is meant.
    if (tab) return tab->GetParent();
    if (bar) return bar;
    return control;
}

// Shown tabs come first, then the active page's contents depth-first in child order, because
// children go in at the front of `pending`. Example: tabs T1 and T2, panel A with a bar holding
// button 1 and disabled button 2, then panel B with a check box, gives T1, T2, bar:1, check box.
std::vector<CRibbonBarEx::KeyStop> CRibbonBarEx::KeyStops() const {
    std::vector<KeyStop> stops;
    for (size_t i = 0; i < m_pages.GetCount(); ++i)
        if (m_pages.Item(i).shown) stops.push_back({.tab = m_pages.Item(i).page});
    const int active = GetActivePage();
    // With no active page only the tabs can be reached.
    if (active < 0) return stops;
    // The page's panels and what they hold, in their order.
    std::vector<wxWindow*> pending(1, m_pages.Item(active).page);
    while (!pending.empty()) {
        wxWindow* window = pending.front();
        pending.erase(pending.begin());
        if (auto* bar = dynamic_cast<CRibbonButtonBarEx*>(window)) {
            if (!bar->IsShownOnScreen()) continue;
            for (int id : bar->ButtonIds())
                if (bar->IsButtonEnabled(id)) stops.push_back({.bar = bar, .buttonId = id});
        } else if (dynamic_cast<wxRibbonPage*>(window) || dynamic_cast<wxRibbonPanel*>(window)) {
            std::vector<wxWindow*> children;
            for (wxWindow* child : window->GetChildren()) children.push_back(child);
            pending.insert(pending.begin(), children.begin(), children.end());
        } else if (!dynamic_cast<wxRibbonControl*>(window) && IsReachableByKeyboard(window)) {
            // Controls placed on a panel; the ribbon's own parts (a page's scroll buttons) are not.
            stops.push_back({.control = window});
        }
    }
    return stops;
}

// A click elsewhere takes the focus away without clearing keyboard_; comparing with the focus
// makes that count as outside.
bool CRibbonBarEx::IsKeyboardInside() const {
    if (!keyboard_ || !stop_.IsSet()) return false;
    wxWindow* focus = FindFocus();
    return focus && focus == stop_.Window();
}

void CRibbonBarEx::EnterByKeyboard(wxWindow* from) {
    // From a part of the ribbon itself (a click gave it the focus) the earlier place to go back to
    // stays.
    if (!from || !(from == this || IsDescendant(from))) returnTo_ = from;
    const std::vector<KeyStop> stops = KeyStops();
    const int active = GetActivePage();
    // The active page's tab is the preferred start; otherwise the first stop. With no stops at all
    // the turn does not begin.
    KeyStop first;
    for (const KeyStop& stop : stops)
        if (stop.tab && active >= 0 && stop.tab == m_pages.Item(active).page) first = stop;
    if (!first.IsSet() && !stops.empty()) first = stops.front();
    if (!first.IsSet()) return;
    keyboard_ = true;
    MoveTo(first);
}

// returnTo_ is cleared so the next entry records a fresh place. When that place can no longer take
// the focus, `fallback` gets it instead.
void CRibbonBarEx::LeaveByKeyboard(wxWindow* fallback) {
    EndKeyboardTurn();
    wxWindow* back = returnTo_.get();
    returnTo_ = nullptr;
    if (!IsReachableByKeyboard(back)) back = fallback;
    if (back) back->SetFocus();
}

void CRibbonBarEx::EndKeyboardTurn() {
    if (!keyboard_) return;
    keyboard_ = false;
    // Clears the button mark, and the Refresh clears a tab mark, which the ribbon bar paints
    // itself.
    if (stop_.bar) stop_.bar->SetMarkedButton(wxID_NONE);
    stop_ = KeyStop();
    Refresh();
}

void CRibbonBarEx::MoveTo(const KeyStop& stop) {
    // The old bar is unmarked only when it differs, because SetMarkedButton on the same bar
    // already replaces its mark.
    if (stop_.bar && stop_.bar != stop.bar) stop_.bar->SetMarkedButton(wxID_NONE);
    const bool tabChanged = stop_.tab != stop.tab;
    stop_ = stop;
    if (stop.bar) stop.bar->SetMarkedButton(stop.buttonId);
    if (wxWindow* window = stop.Window()) window->SetFocus();
    // Tab marks are painted by the ribbon bar, so only a change of tab needs its repaint; button
    // bars repaint themselves in SetMarkedButton.
    if (tabChanged) Refresh();
}

void CRibbonBarEx::Step(int direction) {
    const std::vector<KeyStop> stops = KeyStops();
    if (stops.empty()) return;
    const auto at = std::find(stops.begin(), stops.end(), stop_);
    const int count = static_cast<int>(stops.size());
    // A stop no longer listed (disabled, or on another page) starts from the end going forward and
    // from the start going back, so it lands on the first or the last stop.
    const int from =
        at == stops.end() ? (direction > 0 ? count - 1 : 0) : static_cast<int>(at - stops.begin());
    // Wraps both ways: with 4 stops, from 0 and direction -1, -1 % 4 is -1, +4 is 3, and 3 % 4 is
    // 3, so it goes to the last stop.
    MoveTo(stops[((from + direction) % count + count) % count]);
}

void CRibbonBarEx::StepInColumn(int direction) {
    if (!stop_.bar) return;
    const wxRect at = stop_.bar->GetItemRect(stop_.buttonId);
    int best = wxID_NONE;
    int bestGap = 0;
    for (int id : stop_.bar->ButtonIds()) {
        if (id == stop_.buttonId || !stop_.bar->IsButtonEnabled(id)) continue;
        const wxRect other = stop_.bar->GetItemRect(id);
        // Columns overlap horizontally; gap must be positive, so only buttons strictly below (or
        // above) count, and the nearest one wins. If none qualifies the focus stays put.
        const bool sameColumn = other.GetLeft() <= at.GetRight() && at.GetLeft() <= other.GetRight();
        const int gap = direction > 0 ? other.GetTop() - at.GetBottom() : at.GetTop() - other.GetBottom();
        if (!sameColumn || gap <= 0) continue;
        if (best == wxID_NONE || gap < bestGap) {
            best = id;
            bestGap = gap;
        }
    }
    if (best != wxID_NONE) MoveTo({.bar = stop_.bar, .buttonId = best});
}

void CRibbonBarEx::KeepKeyStopUsable() {
    // Acts only during a keyboard turn whose marked button has just been disabled. Example: ids
    // [Start, Stop] with Start disabled moves to Stop.
    if (!keyboard_ || !stop_.bar || stop_.bar->IsButtonEnabled(stop_.buttonId)) return;
    // The nearest enabled button of the same bar, after it first, then before it.
    const std::vector<int> ids = stop_.bar->ButtonIds();
    const auto at = std::find(ids.begin(), ids.end(), stop_.buttonId);
    if (at == ids.end()) return;
    auto enabled = [&](int id) { return stop_.bar->IsButtonEnabled(id); };
    auto after = std::find_if(at + 1, ids.end(), enabled);
    if (after != ids.end()) return MoveTo({.bar = stop_.bar, .buttonId = *after});
    auto before = std::find_if(std::make_reverse_iterator(at), ids.rend(), enabled);
    if (before != ids.rend()) return MoveTo({.bar = stop_.bar, .buttonId = *before});
    // The whole bar is disabled, so its buttons are no longer stops; Step finds the old stop
    // missing and goes to the first stop, the first tab.
    Step(1);
}

// Returns true when the key is used up. Inside the ribbon, arrows with modifiers and Escape with
// any modifiers are still consumed, so they never reach the page.
bool CRibbonBarEx::HandleKey(const wxKeyEvent& event, wxWindow* fallback) {
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    if (key == WXK_F10 && modifiers == wxMOD_NONE) {
        if (IsKeyboardInside())
            LeaveByKeyboard(fallback);
        else
            EnterByKeyboard(FindFocus());
        return true;
    }
    if (!IsKeyboardInside()) return false;
    switch (key) {
        case WXK_LEFT:
        case WXK_RIGHT:
            if (modifiers == wxMOD_NONE) Step(key == WXK_RIGHT ? 1 : -1);
            return true;
        case WXK_TAB:
            if (modifiers != wxMOD_NONE && modifiers != wxMOD_SHIFT) return false;
            Step(modifiers == wxMOD_SHIFT ? -1 : 1);
            return true;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
        case WXK_SPACE:
            if (modifiers == wxMOD_NONE) Activate(stop_);
            return true;
        case WXK_ESCAPE:
            LeaveByKeyboard(fallback);
            return true;
        case WXK_UP:
        case WXK_DOWN:
            // Small buttons stand in columns; the keys never carry the focus off the ribbon.
            if (modifiers == wxMOD_NONE) StepInColumn(key == WXK_DOWN ? 1 : -1);
            return true;
        default:
            return false;
    }
}

void CRibbonBarEx::Activate(const KeyStop& stop) {
    // Run once the key's own event is over: the command may open a modal box.
    CallAfter([this, stop] {
        if (stop.tab) {
            // As a click on the tab: asked first, then changed.
            wxRibbonBarEvent changing(wxEVT_RIBBONBAR_PAGE_CHANGING, GetId(), stop.tab);
            changing.SetEventObject(this);
            ProcessWindowEvent(changing);
            // A vetoed change, or the tab already active, sends no changed event.
            if (changing.IsAllowed() && GetActivePage() != GetPageNumber(stop.tab) &&
                SetActivePage(stop.tab)) {
                wxRibbonBarEvent changed(wxEVT_RIBBONBAR_PAGE_CHANGED, GetId(), stop.tab);
                changed.SetEventObject(this);
                ProcessWindowEvent(changed);
            }
        } else if (stop.bar) {
            const std::vector<int> ids = stop.bar->ButtonIds();
            // Checked again at run time, because the bar's buttons or their state may have changed
            // since the key was pressed.
            if (std::find(ids.begin(), ids.end(), stop.buttonId) == ids.end() ||
                !stop.bar->IsButtonEnabled(stop.buttonId))
                return;
            wxRibbonButtonBarEvent clicked(wxEVT_RIBBONBUTTONBAR_CLICKED, stop.buttonId, stop.bar,
                                           stop.bar->GetItemById(stop.buttonId));
            clicked.SetEventObject(stop.bar);
            stop.bar->ProcessWindowEvent(clicked);
        } else if (auto* box = dynamic_cast<wxCheckBox*>(stop.control)) {
            // SetValue sends no event in wx, so the toggle event is built by hand as a click would
            // send it; other controls get nothing.
            box->SetValue(!box->GetValue());
            wxCommandEvent toggled(wxEVT_CHECKBOX, box->GetId());
            toggled.SetEventObject(box);
            toggled.SetInt(box->GetValue() ? 1 : 0);
            box->ProcessWindowEvent(toggled);
        }
    });
}

void CRibbonBarEx::OnFocusChange(wxFocusEvent& event) {
    event.Skip();
    // The tab mark depends on the bar's HasFocus, so a focus change must repaint it.
    if (stop_.tab) Refresh();
}

void CRibbonBarEx::OnPaintWithMark(wxPaintEvent& event) {
    // A tab with the mark is drawn as a hovered one, in the page's light colours, so the mark reads
    // on it whatever the tab row's colour.
    const bool marked = keyboard_ && stop_.tab && HasFocus();
    int hovered = -1;
    for (size_t i = 0; marked && i < m_pages.GetCount(); ++i)
        if (m_pages.Item(i).page == stop_.tab && !m_pages.Item(i).hovered) {
            hovered = static_cast<int>(i);
            m_pages.Item(i).hovered = true;
        }
    wxRibbonBar::OnPaint(event);
    if (hovered >= 0) m_pages.Item(hovered).hovered = false;
    if (!marked) return;
    const wxRect tab = GetTabRect(stop_.tab);
    if (tab.IsEmpty()) return;
    wxPaintDC dc(this);
    DrawKeyMark(dc, tab);
}
