/*
 * Shows the first-start style picker and applies a style the moment a radio button is picked.
 * OnInitDialog marks the radio of the current style, or the hidden one, records that the dialog
 * need not be asked for again, and lays the dialog out. Each radio handler goes through Choose,
 * which switches the style, repaints at once and stores the same setting. LayoutControls places
 * every control by hand and sizes the dialog to fit, and OnPaint draws the border that the
 * captionless window lacks.
 */
#include "ui/DlgSelectUI.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "foundation/AppContext.h"
#include "foundation/SettingsStores.h"
#include "ui/Themes.h"
#include "ui/UIStyle.h"
#include "ui/WindowHelpers.h"

CDlg_SelectUI::CDlg_SelectUI(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE, "selectUIDialog") {
    // The group box and the title are found later by id, so no pointers to them are kept.
    new wxStaticBox(this, ID_GROUP, wxEmptyString);
    new wxStaticText(this, ID_TITLE, "Select your favorite UI style");
    blueRadio = new wxRadioButton(this, ID_BLUE, "Blue", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    blackRadio = new wxRadioButton(this, ID_BLACK, "Black");
    grayRadio = new wxRadioButton(this, ID_GRAY, "Gray");
    whiteRadio = new wxRadioButton(this, ID_WHITE, "White");
    // A group of radio buttons always has one marked; this hidden one stands for "none of them".
    noneRadio_ = new wxRadioButton(this, wxID_ANY, wxEmptyString);
    noneRadio_->Hide();
    // Ok carries wxID_CANCEL, so Ok and Esc end the dialog the same way, and nothing reverts a
    // style already switched.
    okButton_ = new wxButton(this, wxID_CANCEL, "Ok");
    SetEscapeId(wxID_CANCEL);

    Bind(wxEVT_INIT_DIALOG, &CDlg_SelectUI::OnInitDialog, this);
    Bind(wxEVT_SIZE, &CDlg_SelectUI::OnSize, this);
    Bind(wxEVT_PAINT, &CDlg_SelectUI::OnPaint, this);
    Bind(wxEVT_RADIOBUTTON, &CDlg_SelectUI::OnBlue, this, ID_BLUE);
    Bind(wxEVT_RADIOBUTTON, &CDlg_SelectUI::OnBlack, this, ID_BLACK);
    Bind(wxEVT_RADIOBUTTON, &CDlg_SelectUI::OnGray, this, ID_GRAY);
    Bind(wxEVT_RADIOBUTTON, &CDlg_SelectUI::OnWhite, this, ID_WHITE);
}

wxRadioButton* CDlg_SelectUI::RadioOf(int styleId) const {
    switch (styleId) {
        case kUIStyleBlue:
            return blueRadio;
        case kUIStyleBlack:
            return blackRadio;
        case kUIStyleGray:
            return grayRadio;
        case kUIStyleWhite:
            return whiteRadio;
        default:
            return nullptr;
    }
}

void CDlg_SelectUI::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    wxRadioButton* marked = RadioOf(g_AppContext.uiStyle);
    (marked ? marked : noneRadio_)->SetValue(true);
    // Once shown, the dialog is not asked for again.
    SetCfg(kCfgAskUIStyle, "0");
    LayoutControls();
    // Return presses "Ok" as Esc does (the choice is made on the radio buttons already); the
    // keyboard starts there, and Shift+Tab reaches the styles.
    okButton_->SetDefault();
    okButton_->SetFocus();
}

void CDlg_SelectUI::OnSize(wxSizeEvent& event) {
    event.Skip();
    LayoutControls();
}

void CDlg_SelectUI::OnPaint(wxPaintEvent&) {
    // A top-level window without a caption gets no frame from the toolkit; the border is drawn
    // here, in the current look's frame colour.
    wxPaintDC dc(this);
    dc.SetPen(wxPen(FrameColour(GetUIStylePalette(g_AppContext.uiStyle)), kFrameWidth));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxPoint(0, 0), GetClientSize());
}

void CDlg_SelectUI::LayoutControls() {
    // Skips calls made before the radios exist and calls made during a layout, because the SetSize
    // below sends a size event back into OnSize.
    if (!blueRadio || inLayout_) return;
    inLayout_ = true;
    wxWindow* title = FindWindow(ID_TITLE);
    for (wxWindow* control : {title, static_cast<wxWindow*>(blueRadio), static_cast<wxWindow*>(blackRadio),
                              static_cast<wxWindow*>(grayRadio), static_cast<wxWindow*>(whiteRadio)})
        control->SetSize(control->GetBestSize());
    int right = 0, bottom = 0;
    // The title is placed at (30, 40), and each style then goes at x 30, 10 pixels below the
    // previous control's bottom.
    PlaceControl(this, ID_TITLE, 30, 40, &right, &bottom, 0, 0);
    const int titleRight = right;
    for (int id : {ID_BLUE, ID_BLACK, ID_GRAY, ID_WHITE})
        PlaceControl(this, id, 30, bottom + 10, &right, &bottom, 0, 0);
    int groupRight = 0, groupBottom = 0;
    PlaceControl(this, ID_GROUP, 10, 10, &groupRight, &groupBottom, titleRight + 40, bottom + 20);
    // The dialog is 20 pixels wider than the group box's right edge, and its height is Ok's bottom
    // plus 30.
    width = groupRight + 20;
    PlaceControl(this, wxID_CANCEL, 30, groupBottom + 15, &right, &bottom, 0, 0);
    height = bottom + 30;
    // The dialog is resized and recentred only when its size changes, so a layout that has settled
    // does not move it again.
    if (GetSize() != wxSize(width, height)) {
        SetSize(0, 0, width, height);
        CentreOnParent();
    }
    inLayout_ = false;
}

// The style switches at once, and Refresh and Update redraw now, so the border shows in the new
// frame colour before the next event.
void CDlg_SelectUI::Choose(int styleId) {
    SwitchUIStyle(styleId);
    Refresh();
    Update();
    SetCfg(kCfgAskUIStyle, "0");
}

void CDlg_SelectUI::OnBlue(wxCommandEvent&) { Choose(kUIStyleBlue); }

void CDlg_SelectUI::OnBlack(wxCommandEvent&) { Choose(kUIStyleBlack); }

void CDlg_SelectUI::OnGray(wxCommandEvent&) { Choose(kUIStyleGray); }

void CDlg_SelectUI::OnWhite(wxCommandEvent&) { Choose(kUIStyleWhite); }
