// An afternoon with the real program on a desktop with a window manager, once per style: the rows
// of a site crawl selected while a box asks about them, the keyboard's way round the page, the
// window made as small as it goes, and the monitor pane dragged out of its dock. Every state is kept
// as a screenshot ("acceptance-daily-<style>-<step>.png"); the program's error output stays free of
// the toolkit's warnings throughout.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/acceptance/AcceptanceFixture.h"
#include "tests/acceptance/StyledRun.h"
#include "ui/Themes.h"

// Last: the X headers' macros must not meet the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace acceptance {
namespace {

using guitest::XWindowInfo;

constexpr const char* kConfirmDelete = "Are you sure to delete selected phones?";

// Where things are in the main window at its first size (relative to its top-left corner).
const wxPoint kGridCentre{360, 400};
// The URL cell of the grid's first row, inside its edges.
const wxRect kFirstRowUrl{456, 230, 230, 16};

// The X display of this test process, as the harness set it up.
struct DisplayCloser {
    void operator()(Display* d) const {
        if (d) XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;
DisplayPtr OpenDisplay() { return DisplayPtr(XOpenDisplay(guitest::Display().c_str())); }

// The X window that has the keyboard focus (the toolkit gives it to a small child of the window
// that holds it), and the top-level windows it lies in.
std::vector<unsigned long> FocusedXWindowAndAncestors() {
    std::vector<unsigned long> chain;
    DisplayPtr dpy = OpenDisplay();
    if (!dpy) return chain;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy.get(), &focus, &revert);
    for (Window w = focus; w != None && w != PointerRoot;) {
        chain.push_back(w);
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy.get(), w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        w = parent;
    }
    return chain;
}

bool Xdotool(const std::vector<std::string>& args) {
    guitest::ChildProcess tool;
    if (!tool.Start("/usr/bin/xdotool", args, {"DISPLAY=" + guitest::Display()})) return false;
    int code = -1;
    return tool.Wait(10000, &code) && code == 0;
}

std::string Arg(int n) { return std::to_string(n); }

std::string Text(const wxSize& size) { return Arg(size.x) + "x" + Arg(size.y); }

// Presses the left button at `from`, moves the pointer to `to` in a few steps as a hand does (the
// pauses pace the gesture; the docking manager starts a drag only after a movement) and lets go.
bool Drag(const wxPoint& from, const wxPoint& to) {
    std::vector<std::string> args = {"mousemove", Arg(from.x), Arg(from.y), "mousedown", "1"};
    for (const wxPoint& step : {from + wxPoint(-10, 30), (from + to) / 2, to})
        args.insert(args.end(), {"mousemove", Arg(step.x), Arg(step.y), "sleep", "0.2"});
    args.insert(args.end(), {"mouseup", "1"});
    return Xdotool(args);
}

// The colour that fills most of `area`, and the strongest contrast of any pixel against it: a
// text's ink against its background.
double InkContrast(const std::string& shot, const wxRect& area, wxColour* dominant) {
    wxImage image;
    if (!guitest::LoadScreenshot(shot, &image)) return 0;
    const wxRect inside = area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    std::map<wxUint32, int> counts;
    for (int y = inside.y; y <= inside.GetBottom(); ++y)
        for (int x = inside.x; x <= inside.GetRight(); ++x)
            ++counts[(image.GetRed(x, y) << 16) | (image.GetGreen(x, y) << 8) | image.GetBlue(x, y)];
    if (counts.empty()) return 0;
    const wxUint32 most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first;
    *dominant = wxColour((most >> 16) & 0xFF, (most >> 8) & 0xFF, most & 0xFF);
    double best = 1;
    for (const auto& [rgb, n] : counts)
        best = std::max(
            best, ContrastRatio(*dominant, wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)));
    return best;
}

// Lines of text in `area`: runs of rows holding a pixel that reads against the background.
int TextLines(const std::string& shot, const wxRect& area, const wxColour& background) {
    wxImage image;
    if (!guitest::LoadScreenshot(shot, &image)) return 0;
    const wxRect inside = area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    int lines = 0;
    bool inLine = false;
    for (int y = inside.y; y <= inside.GetBottom(); ++y) {
        bool ink = false;
        for (int x = inside.x; x <= inside.GetRight() && !ink; ++x)
            ink = ContrastRatio(background, wxColour(image.GetRed(x, y), image.GetGreen(x, y),
                                                     image.GetBlue(x, y))) >= kReadableContrast;
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

class DailyUseAcceptance : public StyledRunFixture {
  protected:
    void SetUp() override {
        StyledRunFixture::SetUp();
        if (HasFatalFailure()) return;
        StartStyledRun("daily", false, true);
    }

    // The main window as it is now.
    XWindowInfo Main() {
        XWindowInfo now;
        guitest::FindWindowByTitle(kMainTitle, &now);
        return now;
    }

    // The smallest client size the program asked the window manager to keep to.
    wxSize SmallestSizeHint() {
        DisplayPtr dpy = OpenDisplay();
        XSizeHints hints{};
        long supplied = 0;
        if (!dpy || !XGetWMNormalHints(dpy.get(), main.id, &hints, &supplied) || !(hints.flags & PMinSize))
            return wxSize(0, 0);
        return wxSize(hints.min_width, hints.min_height);
    }

    // Asks for a size; the window takes it, or its smallest size where the asked one is smaller.
    wxSize Resize(int width, int height) {
        wxSize expected(width, height);
        expected.IncTo(SmallestSizeHint());
        Xdotool({"windowsize", std::to_string(main.id), Arg(width), Arg(height)});
        guitest::WaitUntil([&] { return Main().rect.GetSize() == expected; }, guitest::kHangMs, false);
        return Main().rect.GetSize();
    }

    // Presses Tab; once the focus mark inside `area` has moved from `from` and holds still over two
    // screenshots, returns its box (empty when there is none).
    wxRect TabTo(const wxRect& area, const wxRect& from, const std::string& step) {
        guitest::PressNamedKey("Tab");
        wxRect box, before;
        guitest::WaitUntil(
            [&] {
                int count = 0;
                before = box;
                box = MarkBox(run->Shot(step), area, palette->focus, &count);
                if (count < 20) box = wxRect();
                return !box.IsEmpty() && box != from && box == before;
            },
            guitest::kHangMs, false);
        return box;
    }

    // The focus mark inside `area` now (empty when there is none).
    wxRect MarkNow(const wxRect& area, const std::string& step) {
        int count = 0;
        const wxRect box = MarkBox(run->Shot(step), area, palette->focus, &count);
        return count < 20 ? wxRect() : box;
    }
};

TEST_P(DailyUseAcceptance, SelectionFocusSmallestWindowAndFloatingPaneInTheStyle) {
    const STRUCT_UI_STYLE_PALETTE& p = *palette;
    const wxPoint origin = main.rect.GetPosition();
    const wxSize firstSize = main.rect.GetSize();

    // Rows to select: a crawl of the small site.
    ASSERT_TRUE(run->TypeKeywords(world.SiteAddress()));
    ASSERT_TRUE(run->Click(where::kExtractButton));
    ASSERT_TRUE(guitest::WaitUntil([&] { return run->Said(kCompletedText); }, 90000, false))
        << run->ErrorOutput();
    ASSERT_TRUE(run->AnswerBox(kCompletedText, "Return"));

    // A row selected, then the delete confirmation: the row keeps the style's colours and its text
    // reads against them while the box has the focus.
    ASSERT_TRUE(run->Click(where::kFirstRowPhone));
    const wxRect url = run->OnScreen(kFirstRowUrl);
    wxColour background;
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            InkContrast(run->Shot("row-selected"), url, &background);
            return background == p.selection;
        },
        guitest::kHangMs, false))
        << background.GetAsString(wxC2S_HTML_SYNTAX);
    ASSERT_TRUE(guitest::PressNamedKey("Delete"));
    XWindowInfo box;
    ASSERT_TRUE(guitest::WaitUntil([&] { return run->Said(kConfirmDelete); }, guitest::kHangMs, false));
    ASSERT_TRUE(run->WaitForWindow("Telvanis", &box));
    double contrast = 0;
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            contrast = InkContrast(run->Shot("delete-confirmation"), url, &background);
            return background == p.inactiveSelection;
        },
        guitest::kHangMs, false))
        << "the selected row shows " << background.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_GE(contrast, kReadableContrast);
    ASSERT_TRUE(run->AnswerBox(kConfirmDelete, "Escape"));
    // The box gives the focus back to the grid, which shows it on its edge.
    const wxRect window(origin, firstSize);
    EXPECT_TRUE(guitest::WaitUntil(
        [&] { return MarkNow(window, "delete-confirmation-closed").Contains(origin + kGridCentre); }, 10000,
        false));

    // Twelve presses of Tab from the keyword box: the focus mark is on screen after every one, on
    // the page's controls in turn, and the twelfth brings it back to the keyword box.
    const std::map<std::string, wxPoint> centres = {{"keywords", where::kKeywordBox},
                                                    {"Extract", where::kExtractButton},
                                                    {"Clear", where::kClearButton},
                                                    {"grid", kGridCentre}};
    ASSERT_TRUE(run->Click(where::kKeywordBox));
    // A text box shows the focus on its edge as soon as it has it.
    wxRect mark;
    ASSERT_TRUE(guitest::WaitUntil(
        [&] { return (mark = MarkNow(window, "tab-0")).Contains(origin + where::kKeywordBox); },
        guitest::kHangMs, false));
    std::vector<std::string> walked;
    for (int press = 1; press <= 12; ++press) {
        mark = TabTo(window, mark, "tab-" + Arg(press));
        std::string on = "nothing";
        for (const auto& [name, centre] : centres)
            if (!mark.IsEmpty() && mark.Contains(origin + centre)) on = on == "nothing" ? name : "several";
        walked.push_back(on);
        // The keyboard focus is in a window on screen: the main window.
        const std::vector<unsigned long> focused = FocusedXWindowAndAncestors();
        EXPECT_NE(std::find(focused.begin(), focused.end(), main.id), focused.end())
            << "press " << press << ": the focus is on window " << (focused.empty() ? 0 : focused.front());
    }
    const std::vector<std::string> cycle = {"Extract", "Clear", "grid", "keywords",
                                            "Extract", "Clear", "grid", "keywords",
                                            "Extract", "Clear", "grid", "keywords"};
    EXPECT_EQ(walked, cycle);

    // The window made smaller step by step, down to the smallest size it takes, then asked for
    // 320 x 240: it stays at the smallest, where each control carries its focus mark inside it.
    Resize(900, 700);
    run->Shot("900x700");
    Resize(700, 520);
    run->Shot("700x520");
    const wxSize smallest = Resize(200, 150);
    run->Shot("smallest");
    EXPECT_GT(smallest.x, 320);
    EXPECT_GT(smallest.y, 240);
    EXPECT_EQ(Text(Resize(320, 240)), Text(smallest)) << "the window took a size below its smallest";
    const wxRect small(Main().rect);
    run->Shot("320x240-refused");
    const wxPoint smallKeywords = small.GetPosition() + wxPoint(80, where::kKeywordBox.y);
    ASSERT_TRUE(guitest::ClickScreenPoint(smallKeywords));
    ASSERT_TRUE(
        guitest::WaitUntil([&] { return (mark = MarkNow(small, "smallest-tab-0")).Contains(smallKeywords); },
                           guitest::kHangMs, false));
    std::vector<wxRect> marks;
    for (int press = 1; press <= 4; ++press) {
        mark = TabTo(small, mark, "smallest-tab-" + Arg(press));
        marks.push_back(mark);
        EXPECT_FALSE(mark.IsEmpty()) << "press " << press;
        EXPECT_TRUE(small.Contains(mark)) << "press " << press;
    }
    // Extract, Clear, grid, keyword box: four different places, the buttons with Stop between them.
    ASSERT_EQ(marks.size(), 4u);
    for (size_t i = 0; i < marks.size(); ++i)
        for (size_t j = i + 1; j < marks.size(); ++j) EXPECT_NE(marks[i], marks[j]) << i << " " << j;
    EXPECT_GE(marks[1].x - marks[0].GetRight(), 40) << "no room for Stop between Extract and Clear";
    EXPECT_GE(marks[3].width, 150) << "the keyword box is too narrow to use";
    EXPECT_GT(marks[2].height, 80) << "the grid shows too few rows";

    // Back to the first size; the monitor pane dragged out of its dock floats with its content.
    ASSERT_EQ(Text(Resize(firstSize.x, firstSize.y)), Text(firstSize));
    // The docked pane's caption: the first line of the caption colour in a column of the pane.
    const int paneX = origin.x + firstSize.x - 150;
    wxPoint caption;
    {
        const std::string shot = run->Shot("docked-pane");
        for (int y = origin.y + 60; y < origin.y + 300 && caption.y == 0; ++y) {
            wxColour seen;
            if (guitest::ReadPixel(shot, paneX, y, &seen) && seen == p.caption)
                caption = wxPoint(paneX, y + 6);
        }
        ASSERT_NE(caption.y, 0) << "no docked pane caption found";
    }
    const wxPoint drop = origin + wxPoint(450, 250);
    ASSERT_TRUE(Drag(caption, drop));
    XWindowInfo floating;
    ASSERT_TRUE(run->WaitForWindow("Monitor panel", &floating)) << run->ErrorOutput();
    // As tall as the docked pane was: it stood beside the page, below the ribbon.
    EXPECT_TRUE(guitest::WaitUntil(
        [&] {
            return run->WaitForWindow("Monitor panel", &floating, 1000) &&
                   floating.rect.height >= firstSize.y - 200 && floating.rect.width >= 250;
        },
        guitest::kHangMs, false))
        << floating.rect.width << "x" << floating.rect.height;
    const wxRect content(floating.rect.x + 6, floating.rect.y + 30, floating.rect.width - 12, 340);
    int lines = 0;
    std::string shot;
    guitest::WaitUntil(
        [&] {
            shot = run->Shot("floating-pane");
            lines = TextLines(shot, content, p.window);
            return lines >= 10;
        },
        guitest::kHangMs, false);
    // "Run Status", three values, "Product list" and five links.
    EXPECT_GE(lines, 10) << "the floating pane hides its content";
    wxColour seen;
    ASSERT_TRUE(guitest::ReadPixel(shot, floating.rect.GetRight() - 60, floating.rect.y + 8, &seen));
    EXPECT_EQ(seen, p.caption) << "the floating caption does not follow the style";

    CloseWithExitCodeZero(*run);
}

INSTANTIATE_TEST_SUITE_P(Styles, DailyUseAcceptance, ::testing::ValuesIn(kStyleCases), StyleCaseName);

}  // namespace
}  // namespace acceptance
