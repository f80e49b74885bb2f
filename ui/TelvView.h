#pragma once
// The view: fills the main frame's client area with one tab window whose only tab, "Phone list",
// is the phone list page.
#include <wx/panel.h>

class wxNotebook;
class wxImageList;
class IPhoneListPage;

class CTelvView : public wxPanel {
public:
    explicit CTelvView(wxWindow* parent);
    ~CTelvView() override;

    wxNotebook* GetTabWindow() const { return tabWnd; }
    IPhoneListPage* GetPhoneListPage() const { return phoneListPage; }

    static constexpr int kPhoneListImage = 2;

private:
    wxNotebook* tabWnd = nullptr;
    IPhoneListPage* phoneListPage = nullptr;  // a child window of tabWnd
};

// The view while it exists; the sign that the user interface is up.
extern CTelvView* g_pTelvView;
