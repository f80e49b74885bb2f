// UI styles in the running program: the first-start dialog, the look of a switch on screen,
// the style kept over a restart, and the settings row that asks for the dialog again.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/ribbon/art.h>

#include <chrono>

#include "foundation/AppContext.h"
#include "foundation/AppPaths.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStores.h"
#include "search/SearchController.h"
#include "tests/ui/GuiHarness.h"
#include "tests/ui/ModalScript.h"
#include "ui/CommandIds.h"
#include "ui/DlgSelectUI.h"
#include "ui/MainFrame.h"
#include "ui/Themes.h"
#include "ui/UIStyle.h"

namespace {

using guitest::InProcessGuiTest;
using guitest::ModalScript;
using guitest::WaitUntil;

CDlg_SelectUI* OpenUIStyleDialog() {
    return dynamic_cast<CDlg_SelectUI*>(wxWindow::FindWindowByName("selectUIDialog"));
}

// Screen points on the background of the ribbon's tab band, the grid's column labels and the
// monitor pane, away from the centre where the style dialog sits.
struct SamplePoints {
    wxPoint ribbon, grid, pane;
};
bool FindSamplePoints(SamplePoints* p) {
    auto* grid = dynamic_cast<wxGrid*>(wxWindow::FindWindowByName("phoneGrid"));
    wxWindow* pane = wxWindow::FindWindowByName("monitorDialog");
    if (!g_pMainFrame || !grid || !pane) return false;
    const wxRect ribbon = g_pMainFrame->GetRibbon()->GetScreenRect();
    p->ribbon = wxPoint(ribbon.GetRight() - 10, ribbon.y + 4);
    const wxRect labels = grid->GetGridColLabelWindow()->GetScreenRect();
    p->grid = wxPoint(labels.GetRight() - 10, labels.y + labels.height / 2);
    const wxRect r = pane->GetScreenRect();
    p->pane = wxPoint(r.x + 4, r.GetBottom() - 4);
    return true;
}

struct Pixels {
    wxColour ribbon, grid, pane;
};
// Takes a screenshot now and then: the loop needs idle time between them to redraw, since a timer
// that is always due would keep the redraw waiting.
bool Shoot(const std::string& name, const SamplePoints& at, Pixels* out) {
    static auto last = std::chrono::steady_clock::time_point();
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(400)) return false;
    last = now;
    const std::string shot = guitest::TakeScreenshot(name);
    last = std::chrono::steady_clock::now();
    return !shot.empty() && guitest::ReadPixel(shot, at.ribbon.x, at.ribbon.y, &out->ribbon) &&
           guitest::ReadPixel(shot, at.grid.x, at.grid.y, &out->grid) &&
           guitest::ReadPixel(shot, at.pane.x, at.pane.y, &out->pane);
}

int StoredUIStyle() {
    CSettingsFile file;
    file.Load(guitest::SettingsFilePath());
    return file.GetInt(kUISettingsSection, kRecentUIStyleKey, 0);
}

std::string OsTextEnd() {
    const std::string os = g_AppContext.GetOsText();
    return os.size() < 7 ? os : os.substr(os.size() - 7);
}

// The style dialog comes up at the first tick, inside start-up; the script that answers it is
// written before start-up and runs when the dialog appears.
class UIStyleTest : public InProcessGuiTest {
  protected:
    UIStyleTest() {
        boxes.ShowOtherDialogs([this](wxDialog* dialog) {
            if (dialog->GetName() == "selectUIDialog") {
                ++dialogsShown;
                script.Run();
            }
        });
    }
    void ExpectDialog(int markedStyle) {
        EXPECT_EQ(dialog->FindWindow(CDlg_SelectUI::ID_TITLE)->GetLabel(), "Select your favorite UI style");
        const std::pair<int, const char*> radios[] = {{kUIStyleBlue, "Blue"},
                                                      {kUIStyleBlack, "Black"},
                                                      {kUIStyleGray, "Gray"},
                                                      {kUIStyleWhite, "White"}};
        for (const auto& [style, label] : radios) {
            EXPECT_EQ(dialog->RadioOf(style)->GetLabel(), label);
            EXPECT_EQ(dialog->RadioOf(style)->GetValue(), style == markedStyle) << label;
        }
        EXPECT_EQ(dialog->FindWindow(wxID_CANCEL)->GetLabel(), "Ok");
    }
    void AwaitDialog() {
        script.Then("the dialog", [this] { return (dialog = OpenUIStyleDialog()) && dialog->IsShown(); });
    }
    void PressOk() {
        script.Then("Ok", [this] {
            workersBeforeOk = g_SearchController.threadsStarted;
            ModalScript::Click(dialog->FindWindow(wxID_CANCEL));
            return true;
        });
    }
    void ExpectScriptDone() {
        ASSERT_TRUE(WaitUntil([&] { return script.Finished(); }, 40000));
        EXPECT_EQ(script.TimedOutAt(), "");
        ASSERT_TRUE(WaitUntil([] { return g_SearchController.threadsStarted.load(); }, guitest::kHangMs));
        EXPECT_FALSE(workersBeforeOk) << "the workers must wait for the dialog";
        EXPECT_EQ(OpenUIStyleDialog(), nullptr);
    }

    ModalScript script{60000};
    CDlg_SelectUI* dialog = nullptr;
    int dialogsShown = 0;
    bool workersBeforeOk = true;
};

class FirstStartTest : public UIStyleTest {
  protected:
    std::map<std::string, std::map<std::string, std::string>> StartupSettings() override {
        auto values = UIStyleTest::StartupSettings();
        values.erase(kUISettingsSection);  // nothing kept: a first start
        return values;
    }
    void BeforeStartup() override {
        AwaitDialog();
        script.Then("Blue marked", [this] {
            ExpectDialog(kUIStyleBlue);
            EXPECT_EQ(g_AppContext.uiStyle, kUIStyleBlue);
            rowWhileShown = GetCfg(kCfgAskUIStyle);
            return FindSamplePoints(&at);
        });
        script.Then("a screenshot in Blue", [this] {
            // Shots are taken until the redraw after the switch has reached the screen.
            return Shoot("theme_1_first_start_blue", at, &blue) &&
                   blue.ribbon == GetUIStylePalette(kUIStyleBlue).band;
        });
        script.Then("Black", [this] {
            ModalScript::Click(dialog->RadioOf(kUIStyleBlack));
            return true;
        });
        script.Then("Black applied", [] { return g_AppContext.uiStyle == kUIStyleBlack; });
        script.Then("a screenshot in Black", [this] {
            return Shoot("theme_2_black", at, &black) && black.ribbon != blue.ribbon &&
                   black.grid != blue.grid && black.pane != blue.pane;
        });
        script.Then("Black marked", [this] { return dialog->RadioOf(kUIStyleBlack)->GetValue(); });
        PressOk();
    }

    SamplePoints at;
    Pixels blue, black;
    std::string rowWhileShown;
};

TEST_F(FirstStartTest, OffersBlueAndBlackRecoloursRibbonGridAndPaneBeforeTheWorkersStart) {
    ExpectScriptDone();
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_EQ(rowWhileShown, "0");
    EXPECT_NE(black.ribbon, blue.ribbon);
    EXPECT_NE(black.grid, blue.grid);
    EXPECT_NE(black.pane, blue.pane);
    EXPECT_EQ(black.ribbon, GetUIStylePalette(kUIStyleBlack).band);
    EXPECT_EQ(g_AppContext.uiStyleName, "Black");
    EXPECT_EQ(OsTextEnd(), "(Black)");

    ASSERT_TRUE(CloseMainWindow());
    EXPECT_EQ(StoredUIStyle(), kUIStyleBlack);
}

class StoredUIStyleTest : public UIStyleTest {
  protected:
    std::map<std::string, std::map<std::string, std::string>> StartupSettings() override {
        auto values = UIStyleTest::StartupSettings();
        values[kUISettingsSection][kRecentUIStyleKey] = "28";
        return values;
    }
};

TEST_F(StoredUIStyleTest, IsAppliedAtStartWithoutTheDialogAndTheMenuKeepsTheNextOne) {
    ASSERT_TRUE(WaitUntil([] { return g_SearchController.threadsStarted.load(); }, guitest::kHangMs));
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(g_AppContext.uiStyle, kUIStyleBlack);
    auto* grid = dynamic_cast<wxGrid*>(wxWindow::FindWindowByName("phoneGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetDefaultCellBackgroundColour(), GetUIStylePalette(kUIStyleBlack).cell);
    EXPECT_EQ(OsTextEnd(), "(Black)");
    wxRibbonArtProvider* art = g_pMainFrame->GetRibbon()->GetArtProvider();
    EXPECT_EQ(art->GetColour(wxRIBBON_ART_TAB_CTRL_BACKGROUND_COLOUR), GetUIStylePalette(kUIStyleBlack).band);

    // The menu's radio mark is on the current style; a style picked there is kept for next time.
    for (int id : {ID_UI_STYLE_BLUE, ID_UI_STYLE_BLACK, ID_UI_STYLE_GRAY, ID_UI_STYLE_WHITE}) {
        wxUpdateUIEvent update(id);
        g_pMainFrame->ProcessWindowEvent(update);
        EXPECT_EQ(update.GetChecked(), id == ID_UI_STYLE_BLACK) << id;
    }
    wxCommandEvent pick(wxEVT_MENU, ID_UI_STYLE_WHITE);
    g_pMainFrame->ProcessWindowEvent(pick);
    EXPECT_EQ(g_AppContext.uiStyle, kUIStyleWhite);
    EXPECT_EQ(grid->GetDefaultCellBackgroundColour(), GetUIStylePalette(kUIStyleWhite).cell);
    art = g_pMainFrame->GetRibbon()->GetArtProvider();  // a switch gives the ribbon new art
    EXPECT_EQ(art->GetColour(wxRIBBON_ART_TAB_CTRL_BACKGROUND_COLOUR), GetUIStylePalette(kUIStyleWhite).band);
    EXPECT_EQ(g_pMainFrame->GetTitle(), "Telvanis 5.1.1.7");  // set once, whatever the style
    ASSERT_TRUE(CloseMainWindow());
    EXPECT_EQ(StoredUIStyle(), kUIStyleWhite);
}

class AskAgainTest : public UIStyleTest {
  protected:
    std::map<std::string, std::map<std::string, std::string>> StartupSettings() override {
        auto values = UIStyleTest::StartupSettings();
        values[kUISettingsSection][kRecentUIStyleKey] = "26";
        return values;
    }
    void BeforeStartup() override {
        // Settings row 3 set from outside the program.
        ASSERT_TRUE(InitAppPaths().Ready());
        SetCfg(kCfgAskUIStyle, "1");
        AwaitDialog();
        script.Then("Gray marked", [this] {
            ExpectDialog(kUIStyleGray);
            rowWhileShown = GetCfg(kCfgAskUIStyle);
            return true;
        });
        // The default button has the keyboard once the dialog has it (given here as a window
        // manager gives it), and before any key is pressed its mark is on screen.
        script.Then("Ok with the focus", [this] {
            for (const guitest::XWindowInfo& w : guitest::ListTopLevelWindows())
                if (w.mapped && w.title.empty() && w.resClass == "AppID_200_2.NoVersion")
                    guitest::FocusWindow(w.id);
            auto* ok = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
            return ok && wxWindow::FindFocus() == ok && dialog->GetDefaultItem() == ok;
        });
        script.Then("the mark on Ok", [this] {
            static auto last = std::chrono::steady_clock::time_point();
            if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(400)) return false;
            wxImage shot;
            const bool taken = guitest::LoadScreenshot(guitest::TakeScreenshot("theme_ask_again_ok"), &shot);
            last = std::chrono::steady_clock::now();
            const wxRect ok = dialog->FindWindow(wxID_CANCEL)->GetScreenRect();
            const wxColour focus = GetUIStylePalette(kUIStyleGray).focus;
            int marked = 0;
            for (int y = ok.y; taken && y < ok.GetBottom(); ++y)
                for (int x = ok.x; x < ok.GetRight(); ++x) {
                    wxColour seen;
                    marked += guitest::ReadPixel(shot, x, y, &seen) && seen == focus;
                }
            return marked >= 20;
        });
        script.Then("Return", [this] {
            workersBeforeOk = g_SearchController.threadsStarted;
            guitest::PressNamedKey("Return");
            return true;
        });
    }
    std::string rowWhileShown;
};

// The dialog opens with its default button "Ok" focused and marked; Return closes it.
TEST_F(AskAgainTest, SettingsRowThreeSetToOneShowsTheDialogOnceMoreAndReturnClosesIt) {
    ExpectScriptDone();
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_EQ(rowWhileShown, "0");
    EXPECT_EQ(GetCfg(kCfgAskUIStyle), "0");
    EXPECT_EQ(g_AppContext.uiStyle, kUIStyleGray);
}

}  // namespace
