#pragma once
// The program's ribbon bar. wxRibbonBar takes no keys of its own, so the keyboard's way through it
// is built here: F10 (or Alt alone, which the frame watches for) puts the focus on the current
// page's tab; Left/Right and Tab/Shift+Tab go from stop to stop (the shown tabs, then the page's
// enabled buttons and controls in their order); Enter or Space does what a click there does; Esc
// gives the focus back to where it was. The stop with the focus carries a mark in the style's
// focus colour.
#include <wx/modalhook.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/weakref.h>

#include <set>
#include <vector>

class wxKeyEvent;

// A button bar that knows which of its buttons are enabled, and draws the keyboard's mark on one.
class CRibbonButtonBarEx : public wxRibbonButtonBar {
  public:
    explicit CRibbonButtonBarEx(wxWindow* parent);

    void EnableButton(int buttonId, bool enable = true) override;
    bool IsButtonEnabled(int buttonId) const { return disabled_.count(buttonId) == 0; }
    // The ids of the buttons in their order on the bar.
    std::vector<int> ButtonIds() const;
    // The button the mark is drawn on while the bar has the focus; wxID_NONE for none.
    void SetMarkedButton(int buttonId);
    int GetMarkedButton() const { return marked_; }

  private:
    void OnPaintWithMark(wxPaintEvent& event);

    std::set<int> disabled_;
    int marked_ = wxID_NONE;
};

class CRibbonBarEx : public wxRibbonBar {
  public:
    CRibbonBarEx(wxWindow* parent, wxWindowID id);
    ~CRibbonBarEx() override;

    // Rectangle of a page's tab in ribbon client coordinates; empty when the tab is not shown.
    wxRect GetTabRect(wxRibbonPage* page) const;
    // Marks as hovered only what the pointer is over now: the tabs, panels and buttons.
    void RefreshHover();

    // One place the keyboard stops at: a page's tab, a button of a bar, or a control on a panel.
    struct KeyStop {
        wxRibbonPage* tab = nullptr;
        CRibbonButtonBarEx* bar = nullptr;
        int buttonId = wxID_NONE;
        wxWindow* control = nullptr;
        bool operator==(const KeyStop&) const = default;
        bool IsSet() const { return tab || bar || control; }
        // The window that holds the focus while the keyboard is here (a tab's is the ribbon).
        wxWindow* Window() const;
    };
    // The stops in the keyboard's order as the ribbon stands now.
    std::vector<KeyStop> KeyStops() const;

    // F10 or Alt: the focus goes to the current page's tab; Esc gives it back to `from` later.
    void EnterByKeyboard(wxWindow* from);
    // Esc: the focus goes back to where it came from, or to `fallback` when that cannot take it.
    void LeaveByKeyboard(wxWindow* fallback);
    // A stop of the ribbon has the keyboard focus.
    bool IsKeyboardInside() const;
    // A key pressed in the main window; false when it is none of the ribbon's (F10 always is).
    bool HandleKey(const wxKeyEvent& event, wxWindow* fallback);
    // The stop the keyboard is on; unset outside the keyboard's turn.
    const KeyStop& CurrentStop() const { return stop_; }
    // After the commands' states changed: a button the keyboard is on that went disabled hands
    // over to the nearest enabled button of its bar (Start to Stop, and back).
    void KeepKeyStopUsable();
    // A click, or the focus going to the page, ends the keyboard's turn; the marks go with it.
    void EndKeyboardTurn();

  private:
    void MoveTo(const KeyStop& stop);
    void Step(int direction);
    // Up and Down: to the enabled button right below or above in the same bar's column, if any.
    void StepInColumn(int direction);
    // What a click on the stop does, after the key's own event is over.
    void Activate(const KeyStop& stop);
    void OnPaintWithMark(wxPaintEvent& event);
    void OnFocusChange(wxFocusEvent& event);

    // A modal box takes the pointer without the ribbon hearing that it left.
    class CModalWatch : public wxModalDialogHook {
      public:
        explicit CModalWatch(CRibbonBarEx* bar) : bar_(bar) {}
        int Enter(wxDialog*) override { return wxID_NONE; }
        void Exit(wxDialog*) override;

      private:
        CRibbonBarEx* bar_;
    };
    CModalWatch modalWatch_{this};

    bool keyboard_ = false;
    KeyStop stop_;
    wxWeakRef<wxWindow> returnTo_;
};
