// The About box in the running program: its texts, the link that opens the product page while the
// box stays open, and OK.
#include <wx/hyperlink.h>
#include <wx/statbmp.h>

#include "foundation/AppContext.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tests/ui/GuiHarness.h"
#include "tests/ui/ModalScript.h"
#include "ui/CommandIds.h"
#include "ui/DlgAbout.h"
#include "ui/MainFrame.h"
#include "ui/Themes.h"

namespace {

using guitest::InProcessGuiTest;
using guitest::ModalScript;
using guitest::WaitUntil;

class AboutBoxTest : public InProcessGuiTest {
  protected:
    AboutBoxTest() { boxes.ShowOtherDialogs(); }
    void TearDown() override {
        // The opener set in the test refers to a vector local to the test body, so it is cleared
        // before the base tear-down.
        platform::SetWebPageOpener(nullptr);
        InProcessGuiTest::TearDown();
    }
};

// Null both when no window has that name and when it is not a CDlg_About; the final wait relies on
// this to see that the box has gone.
CDlg_About* OpenAbout() { return dynamic_cast<CDlg_About*>(wxWindow::FindWindowByName("aboutDialog")); }

TEST_F(AboutBoxTest, ShowsItsTextsOpensTheProductPageWhileOpenAndClosesOnOk) {
    // The About command's screen rectangle is only read once the frame's first tick has run.
    ASSERT_TRUE(WaitUntil([] { return g_pMainFrame && g_pMainFrame->HasFirstTickRun(); }, guitest::kHangMs));
    const std::string page = platform::WideToUtf8(g_AppContext.productPages[4]);
    std::vector<std::string> opened;
    // URLs are recorded instead of being opened, and success is reported, so the box sees a page
    // that opened.
    platform::SetWebPageOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });

    CDlg_About* dialog = nullptr;
    bool openWhenLinked = false;
    std::string shot;
    // Once the box opens, its modal loop runs inside the wait below, so every action on it must
    // come from the script's timer.
    ModalScript script;
    // Sets `dialog` for the later steps; it is polled until the box is found and shown.
    script.Then("the box", [&] { return (dialog = OpenAbout()) && dialog->IsShown(); })
        .Then("its texts",
              [&] {
                  EXPECT_EQ(dialog->GetTitle(), "About");
                  EXPECT_EQ(dialog->FindWindow(CDlg_About::ID_NAME)->GetLabel(), "Telvanis");
                  EXPECT_EQ(dialog->FindWindow(CDlg_About::ID_VERSION)->GetLabel(), "5.1.1.7");
                  EXPECT_EQ(dialog->FindWindow(CDlg_About::ID_NOTICE)->GetLabel(),
                            wxString(g_AppContext.aboutNotice.c_str()));
                  EXPECT_EQ(dialog->GetWebsiteButton()->GetLabel(), wxString::FromUTF8(page));
                  EXPECT_EQ(dialog->FindWindow(wxID_OK)->GetLabel(), "OK");
                  auto* icon = dynamic_cast<wxStaticBitmap*>(dialog->FindWindow(CDlg_About::ID_ICON));
                  EXPECT_TRUE(icon && icon->GetBitmap().IsOk());
                  // Rows 11 pixels apart, in the order of the box.
                  const wxRect name = dialog->FindWindow(CDlg_About::ID_NAME)->GetRect();
                  const wxRect version = dialog->FindWindow(CDlg_About::ID_VERSION)->GetRect();
                  const wxRect notice = dialog->FindWindow(CDlg_About::ID_NOTICE)->GetRect();
                  const wxRect link = dialog->GetWebsiteButton()->GetRect();
                  // GetBottom is y + height - 1, so the + 1 + 11 leaves 11 pixels between rows: a
                  // name 17 high at y 45 ends at 61, which puts the version at 73.
                  EXPECT_EQ(name.GetTopLeft(), wxPoint(182, 45));
                  EXPECT_EQ(version.GetTopLeft(), wxPoint(182, name.GetBottom() + 1 + 11));
                  EXPECT_EQ(notice.GetTopLeft(), wxPoint(182, version.GetBottom() + 1 + 11));
                  EXPECT_EQ(link.GetTopLeft(), wxPoint(180, notice.GetBottom() + 1 + 11));
                  return true;
              })
        .Then("a screenshot",
              [&] {
                  const wxPoint inside = dialog->GetScreenPosition() + wxPoint(4, 4);
                  // One shot at most every 400 ms, and false until the pixel 4,4 inside the box
                  // shows the style's window colour.
                  return ModalScript::ScreenshotShowing("about_box", inside,
                                                        GetUIStylePalette(g_AppContext.uiStyle).window, &shot);
              })
        .Then("the link",
              [&] {
                  ModalScript::Click(dialog->GetWebsiteButton());
                  return true;
              })
        .Then("the page opened", [&] {
            if (opened.empty()) return false;
            // Checked when the opener is first seen called, before OK is clicked.
            openWhenLinked = OpenAbout() != nullptr && dialog->IsShown();
            ModalScript::Click(dialog->FindWindow(wxID_OK));
            return true;
        });
    // The timer must exist before the click opens the modal loop.
    script.Run();
    ClickRect(g_pMainFrame->GetCommandScreenRect(ID_ABOUT));
    // 40 seconds is longer than the script's 30-second deadline, so a stuck step ends the dialogs
    // and shows up in TimedOutAt rather than here.
    ASSERT_TRUE(WaitUntil([&] { return script.Finished() && !OpenAbout(); }, 40000));
    EXPECT_EQ(script.TimedOutAt(), "");
    EXPECT_EQ(opened, std::vector<std::string>{page});
    EXPECT_TRUE(openWhenLinked) << "the box stays open while the page opens";
    EXPECT_FALSE(shot.empty());
}

}  // namespace
