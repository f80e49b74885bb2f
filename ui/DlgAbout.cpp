/*
 * Builds the About box with empty controls, fills them when the dialog is initialised and places
 * every control by hand. The constructor only creates the controls and binds the handlers.
 * OnInitDialog reads the product name, version, notice and icon, then calls LayoutControls, which
 * every size event calls again. A click on the link is passed to the main frame.
 */
#include "ui/DlgAbout.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "foundation/AppContext.h"
#include "platform/Text.h"
#include "resources/Resources.h"
#include "search/ProductInfo.h"
#include "ui/MainFrame.h"
#include "ui/PageLink.h"
#include "ui/WindowHelpers.h"

CDlg_About::CDlg_About(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "aboutDialog") {
    new wxStaticBox(this, ID_GROUP, wxEmptyString);
    iconCtrl = new wxStaticBitmap(this, ID_ICON, wxNullBitmap);
    new wxStaticText(this, ID_NAME, wxEmptyString);
    new wxStaticText(this, ID_VERSION, wxEmptyString);
    new wxStaticText(this, ID_NOTICE, wxEmptyString);
    // The same text serves as both the link's label and its URL.
    const wxString page = wxString(g_AppContext.productPages[4].c_str());
    websiteButton = new wxHyperlinkCtrl(this, ID_WEBSITE, page, page);
    okButton_ = new wxButton(this, wxID_OK, "OK");
    SetAffirmativeId(wxID_OK);

    Bind(wxEVT_INIT_DIALOG, &CDlg_About::OnInitDialog, this);
    Bind(wxEVT_SIZE, &CDlg_About::OnSize, this);
    // Handled here, so the control opens nothing of its own.
    Bind(wxEVT_HYPERLINK, &CDlg_About::OnWebsite, this, ID_WEBSITE);
}

void CDlg_About::OnInitDialog(wxInitDialogEvent& event) {
    // Skipped so the dialog's default initialisation still runs after this handler.
    event.Skip();
    productName = wxString(g_ProductInfo.productName.c_str());
    version = wxString::FromUTF8(g_AppContext.version);
    notice = wxString(g_AppContext.aboutNotice.c_str());

    wxBitmap icon;
    // A missing or unreadable icon file leaves the bitmap control empty instead of failing.
    if (icon.LoadFile(wxString::FromUTF8(resources::ResourcePath(resources::kAppIcon)), wxBITMAP_TYPE_PNG))
        iconCtrl->SetBitmap(icon);
    FindWindow(ID_NAME)->SetLabel(productName);
    FindWindow(ID_VERSION)->SetLabel(version);
    FindWindow(ID_NOTICE)->SetLabel(notice);
    // Enter closes the box; the link stays one Tab away.
    okButton_->SetDefault();
    okButton_->SetFocus();
    LayoutControls();
}

void CDlg_About::OnSize(wxSizeEvent& event) {
    event.Skip();
    LayoutControls();
}

void CDlg_About::LayoutControls() {
    // Returns at once until the link exists and while a layout is under way, since the SetSize
    // below can raise a size event that calls back here.
    if (!websiteButton || inLayout_) return;
    inLayout_ = true;
    // Every row follows the fonts in use: it starts 11 pixels below the row above.
    websiteButton->SetSize(websiteButton->GetBestSize());
    for (int id : {ID_NAME, ID_VERSION, ID_NOTICE}) FindWindow(id)->SetSize(FindWindow(id)->GetBestSize());
    // maxRight collects the widest right edge of the icon and text rows, which sets the group
    // frame's width.
    int right = 0, bottom = 0, maxRight = 0;
    PlaceControl(this, ID_ICON, 50, 40, &right, &bottom, 0, 0);
    maxRight = right;
    PlaceControl(this, ID_NAME, 182, 45, &right, &bottom, 0, 0);
    maxRight = std::max(maxRight, right);
    PlaceControl(this, ID_VERSION, 182, bottom + 11, &right, &bottom, 0, 0);
    maxRight = std::max(maxRight, right);
    PlaceControl(this, ID_NOTICE, 182, bottom + 11, &right, &bottom, 0, 0);
    maxRight = std::max(maxRight, right);
    PlaceControl(this, ID_WEBSITE, 180, bottom + 11, &right, &bottom, 0, 0);
    maxRight = std::max(maxRight, right);
    int groupRight = 0, groupBottom = 0;
    // The frame's extent comes from the widest row plus 40 and the link's bottom plus 30, so it
    // grows with the fonts.
    PlaceControl(this, ID_GROUP, 10, 10, &groupRight, &groupBottom, maxRight + 40, bottom + 30);
    PlaceControl(this, wxID_OK, 180, groupBottom + 25, &right, &bottom, 0, 0);
    const wxSize size(groupRight + 20, bottom + 80);
    // Resizing and re-centring only on a change keeps repeated size events from moving the box
    // each time.
    if (GetSize() != size) {
        SetSize(0, 0, size.GetWidth(), size.GetHeight());
        CentreOnParent();
    }
    inLayout_ = false;
}

void CDlg_About::OnWebsite(wxHyperlinkEvent&) {
    // Without a main frame the click does nothing, and the modal box stays open either way.
    if (g_pMainFrame) g_pMainFrame->OnHome();
}

void ShowAboutDialog(wxWindow* parent) {
    CDlg_About dialog(parent);
    dialog.ShowModal();
}
