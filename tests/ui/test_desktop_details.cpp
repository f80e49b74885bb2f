// Details a user sees on screen: the row header of a long list and the gap between the phone list
// tab's icon and its label, measured on screenshots of the running program; and a font for every
// country name.
#include <wx/notebook.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "foundation/AppContext.h"
#include "search/PageQueues.h"
#include "search/ProductInfo.h"
#include "tests/ui/GuiHarness.h"
#include "ui/GridCtrl.h"
#include "ui/MainFrame.h"
#include "ui/TelvView.h"
#include "ui/Themes.h"

namespace {

using guitest::InProcessGuiTest;
using guitest::WaitUntil;

// Pixels of `area` that stand out from `background`: text and icons.
std::vector<std::vector<bool>> InkOf(const wxImage& shot, const wxRect& area, const wxColour& background) {
    std::vector<std::vector<bool>> ink(area.height, std::vector<bool>(area.width, false));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            wxColour seen;
            ink[y][x] = guitest::ReadPixel(shot, area.x + x, area.y + y, &seen) &&
                        ContrastRatio(seen, background) > 1.5;
        }
    return ink;
}

// A screenshot once the area shows `background` at its corner: the look has reached the screen.
bool ShotShowing(const std::string& name, const wxPoint& corner, const wxColour& background, wxImage* shot) {
    return WaitUntil(
        [&] {
            const std::string path = guitest::TakeScreenshot(name);
            wxColour seen;
            return !path.empty() && guitest::LoadScreenshot(path, shot) &&
                   guitest::ReadPixel(*shot, corner.x, corner.y, &seen) && seen == background;
        },
        guitest::kHangMs);
}

TEST_F(InProcessGuiTest, RowHeaderShowsTheWholeLastRowNumberOf600000Rows) {
    ASSERT_TRUE(WaitUntil([] { return g_pMainFrame && g_pMainFrame->HasFirstTickRun(); }, guitest::kHangMs));
    auto* grid = dynamic_cast<CBCGPGridCtrlEx*>(wxWindow::FindWindowByName("phoneGrid"));
    ASSERT_NE(grid, nullptr);
    constexpr int kRows = 600000;
    // Handed over as extraction hands numbers to the page.
    for (int i = 0; i < kRows; ++i) {
        STRUCT_PHONE_ADD record;
        record.phone = "+1 555 " + std::to_string(1000000 + i);
        g_pDlgMailListWorker->phoneQueue.AddTail(record);
    }
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == kRows; }, 60000)) << grid->GetNumberRows();
    grid->MakeCellVisible(kRows - 1, 0);
    guitest::PumpEvents(300);

    const wxRect cell = grid->CellScreenRect(kRows - 1, 0);
    const wxRect labels = grid->GetGridRowLabelWindow()->GetScreenRect();
    const wxRect label(labels.x + 1, cell.y + 1, labels.width - 2, cell.height - 2);
    const wxColour background = GetUIStylePalette(g_AppContext.uiStyle).label;
    wxImage shot;
    ASSERT_TRUE(ShotShowing("row_header_600000", label.GetTopLeft(), background, &shot));

    // The number's ink, cut into six equal slices: each holds a whole digit, as tall as the others.
    // A clipped number ends in an ellipsis whose dots sit low in the last slice.
    const std::vector<std::vector<bool>> ink = InkOf(shot, label, background);
    int left = label.width, right = -1, top = label.height, bottom = -1;
    for (int y = 0; y < label.height; ++y)
        for (int x = 0; x < label.width; ++x)
            if (ink[y][x])
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    ASSERT_GE(right, left) << "no row number in the header";
    const int digitHeight = bottom - top + 1;
    for (int slice = 0; slice < 6; ++slice) {
        const int from = left + (right - left + 1) * slice / 6,
                  to = left + (right - left + 1) * (slice + 1) / 6;
        int sliceTop = label.height, sliceBottom = -1;
        for (int y = 0; y < label.height; ++y)
            for (int x = from; x < to; ++x)
                if (ink[y][x]) sliceTop = std::min(sliceTop, y), sliceBottom = std::max(sliceBottom, y);
        EXPECT_GE(sliceBottom - sliceTop + 1, digitHeight * 7 / 10)
            << "character " << slice + 1 << " of 600000";
    }
    EXPECT_LE(right - left + 1, label.width - 4) << "the number touches the header's edges";
}

// The gap between the first run of 16 inked columns (the icon) and the next ink (the label), or -1.
int IconLabelGap(const wxImage& shot, const wxRect& band, const wxColour& background) {
    const std::vector<std::vector<bool>> ink = InkOf(shot, band, background);
    std::vector<bool> column(band.width, false);
    for (int x = 0; x < band.width; ++x)
        for (int y = 0; y < band.height; ++y) column[x] = column[x] || ink[y][x];
    int x = 0, run = 0;
    for (; x < band.width && run < 16; ++x) run = column[x] ? run + 1 : 0;
    if (run < 16) return -1;
    while (x < band.width && column[x]) ++x;
    int gap = 0;
    for (; x < band.width && !column[x]; ++x) ++gap;
    return x < band.width ? gap : -1;
}

TEST_F(InProcessGuiTest, PhoneListTabIconKeepsAGapToItsLabel) {
    ASSERT_TRUE(WaitUntil([] { return g_pMainFrame && g_pMainFrame->HasFirstTickRun(); }, guitest::kHangMs));
    ASSERT_NE(g_pTelvView, nullptr);
    const wxRect tabs = g_pTelvView->GetTabWindow()->GetScreenRect();
    // The middle rows of the tab row, left part: the icon, then the label, on the selected tab.
    const wxRect band(tabs.x + 2, tabs.y + 6, 120, 22);
    const wxColour background = GetUIStylePalette(g_AppContext.uiStyle).field;
    int gap = -1;
    WaitUntil(
        [&] {
            wxImage shot;
            return guitest::LoadScreenshot(guitest::TakeScreenshot("phone_list_tab"), &shot) &&
                   (gap = IconLabelGap(shot, band, background)) >= 0;
        },
        guitest::kHangMs);
    ASSERT_GE(gap, 0) << "no icon and label found in " << band.x << "," << band.y;
    EXPECT_GE(gap, 4) << "the icon touches its label";
    EXPECT_LE(gap, 8);
}

// Every script of the country names has a font on this machine (the install step brings them), so
// no name is drawn as empty boxes.
TEST(CountryNames, EveryCharacterHasAFont) {
    std::set<char32_t> characters;
    for (const STRUCT_COUNTRY_CODE& country : g_ProductInfo.countries)
        for (wxUniChar c : wxString::FromUTF8(country.name))
            if (c.GetValue() > 0x7F) characters.insert(c.GetValue());
    ASSERT_GT(characters.size(), 100u);
    for (char32_t c : characters) {
        char command[64];
        std::snprintf(command, sizeof command, "fc-list ':charset=%x' family 2>/dev/null",
                      static_cast<unsigned>(c));
        FILE* pipe = ::popen(command, "r");
        ASSERT_NE(pipe, nullptr);
        char line[256];
        const bool found = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        EXPECT_TRUE(found) << "no font for U+" << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace
