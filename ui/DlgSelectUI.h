#pragma once
// The first-start style dialog: four radio buttons that switch the style at once, and "Ok".
#include <wx/dialog.h>

class wxButton;
class wxRadioButton;

class CDlg_SelectUI : public wxDialog {
  public:
    enum ControlId : int {
        ID_TITLE = 10189,
        ID_BLUE = 10190,
        ID_BLACK = 10191,
        ID_GRAY = 10192,
        ID_WHITE = 10193,
        ID_GROUP = 10194,
    };

    explicit CDlg_SelectUI(wxWindow* parent);

    static constexpr int kFrameWidth = 1;

    // The radio button of a style id; null for any other id.
    wxRadioButton* RadioOf(int styleId) const;

  private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnBlue(wxCommandEvent& event);
    void OnBlack(wxCommandEvent& event);
    void OnGray(wxCommandEvent& event);
    void OnWhite(wxCommandEvent& event);
    void Choose(int styleId);
    void LayoutControls();

    wxRadioButton* blueRadio = nullptr;
    wxRadioButton* blackRadio = nullptr;
    wxRadioButton* grayRadio = nullptr;
    wxRadioButton* whiteRadio = nullptr;
    wxRadioButton* noneRadio_ = nullptr;
    wxButton* okButton_ = nullptr;
    int width = 0;
    int height = 0;
    bool inLayout_ = false;
};
