#pragma once
// What the cases that run once per style share: the four styles, a run of the program in one of
// them under a window manager, and where a style's focus mark is on a screenshot and how well it
// stands out.
#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "tests/acceptance/AcceptanceFixture.h"
#include "tests/ui/GuiHarness.h"
#include "ui/Themes.h"

namespace acceptance {

struct StyleCase {
    int id;
    const char* name;
};
inline void PrintTo(const StyleCase& style, std::ostream* out) { *out << style.name; }
inline const StyleCase kStyleCases[] = {{25, "blue"}, {26, "gray"}, {27, "white"}, {28, "black"}};
inline std::string StyleCaseName(const ::testing::TestParamInfo<StyleCase>& info) { return info.param.name; }

class StyledRunFixture : public AcceptanceFixture<::testing::TestWithParam<StyleCase>> {
  protected:
    // Openbox, then a run named "<prefix>-<style>" in the case's style, or with no style kept when
    // `firstStart`. With `focusMain` the main window is given the focus from here; without, the
    // window manager gives it as on a desktop.
    void StartStyledRun(const std::string& prefix, bool firstStart, bool focusMain) {
        StartWindowManager();
        if (::testing::Test::HasFatalFailure()) return;
        style = this->GetParam();
        palette = &GetUIStylePalette(style.id);
        run = StartRun(prefix + "-" + style.name, firstStart ? 0 : style.id);
        ASSERT_TRUE(run->WaitForMainWindow(20000, focusMain)) << run->ErrorOutput();
        ASSERT_TRUE(guitest::FindWindowByTitle(kMainTitle, &main));
    }

    StyleCase style{};
    const STRUCT_UI_STYLE_PALETTE* palette = nullptr;
    std::unique_ptr<ProgramRun> run;
    guitest::XWindowInfo main;
};

// The bounding box of the pixels of exactly `colour` inside `area`, and how many there are.
inline wxRect MarkBox(const wxImage& image, const wxRect& area, const wxColour& colour, int* count) {
    *count = 0;
    const wxRect inside = area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    int left = inside.GetRight() + 1, right = -1, top = inside.GetBottom() + 1, bottom = -1;
    for (int y = inside.y; y <= inside.GetBottom(); ++y)
        for (int x = inside.x; x <= inside.GetRight(); ++x)
            if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
                image.GetBlue(x, y) == colour.Blue()) {
                ++*count;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

inline wxRect MarkBox(const std::string& shot, const wxRect& area, const wxColour& colour, int* count) {
    wxImage image;
    *count = 0;
    if (!guitest::LoadScreenshot(shot, &image)) return wxRect();
    return MarkBox(image, area, colour, count);
}

// How well a mark of `colour` whose pixels span `box` stands out: its contrast against the colour
// most of the other pixels in and just around the box have.
inline double MarkContrast(const wxImage& image, const wxRect& box, const wxColour& colour) {
    wxRect around = box;
    around.Inflate(3);
    around.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    std::map<unsigned long, int> counts;
    for (int y = around.y; y <= around.GetBottom(); ++y)
        for (int x = around.x; x <= around.GetRight(); ++x) {
            const wxColour seen(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
            if (seen != colour) ++counts[seen.GetRGB()];
        }
    if (counts.empty()) return 1;
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& l, const auto& r) { return l.second < r.second; });
    wxColour surrounding;
    surrounding.SetRGB(static_cast<wxUint32>(most->first));
    return ContrastRatio(colour, surrounding);
}

}  // namespace acceptance
