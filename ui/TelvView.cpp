#include "ui/TelvView.h"

#include <wx/imaglist.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include "resources/Resources.h"
#include "ui/CommandIds.h"
#include "ui/Images.h"
#include "ui/PageLink.h"

CTelvView* g_pTelvView = nullptr;

namespace {
constexpr int kTabIconGap = 4;
}  // namespace

CTelvView::CTelvView(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL) {
    g_pTelvView = this;
    tabWnd = new wxNotebook(this, ID_TAB_WINDOW, wxDefaultPosition, wxDefaultSize, wxNB_TOP);

    CImageStrip strip;
    if (strip.LoadResource(resources::kTabStrip, 16)) {
        auto* images = new wxImageList(16, 16, true, strip.GetCount());
        for (int i = 0; i < strip.GetCount(); ++i) images->Add(strip.Get(i));
        tabWnd->AssignImageList(images);
    }

    // The tab's icon keeps a gap to its label, as on the ribbon's buttons (the padding goes on
    // both sides of the icon and of the label).
    tabWnd->SetPadding(wxSize(kTabIconGap / 2, 0));

    phoneListPage = CreatePhoneListPage(tabWnd);
    const int image = kPhoneListImage < strip.GetCount() ? kPhoneListImage : -1;
    tabWnd->AddPage(phoneListPage->GetWindow(), "Phone list", true, image);

    // The tab window covers the whole client area at every size.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tabWnd, 1, wxEXPAND);
    SetSizer(sizer);
}

CTelvView::~CTelvView() {
    if (g_pPhoneListPage == phoneListPage) g_pPhoneListPage = nullptr;
    if (g_pTelvView == this) g_pTelvView = nullptr;
}
