#pragma once
// The About box: the icon, the product's name and version, the notice line, and a link to the
// product page that opens through the main frame's Home command while the box stays open.
#include <wx/dialog.h>

class wxButton;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;
class wxStaticBitmap;

class CDlg_About : public wxDialog {
  public:
    enum ControlId : int {
        ID_VERSION = 11003,
        ID_NOTICE = 11004,
        ID_GROUP = 11064,
        ID_NAME = 11081,
        ID_WEBSITE = 11084,
        ID_ICON = 11086,
    };

    explicit CDlg_About(wxWindow* parent = nullptr);

    wxHyperlinkCtrl* GetWebsiteButton() const { return websiteButton; }

  private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnWebsite(wxHyperlinkEvent& event);
    void LayoutControls();

    wxHyperlinkCtrl* websiteButton = nullptr;
    wxStaticBitmap* iconCtrl = nullptr;
    wxButton* okButton_ = nullptr;
    wxString productName;
    wxString version;
    wxString notice;
    bool inLayout_ = false;
};
