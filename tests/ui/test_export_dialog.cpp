// The export dialog in the running program: real clicks on the ribbon and the dialog, the file
// chosen through the save-dialog seam, message boxes recorded and answered.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "foundation/AppContext.h"
#include "platform/OpenFile.h"
#include "search/SearchController.h"
#include "tests/support/ProcessLimits.h"
#include "tests/ui/ExportTestData.h"
#include "tests/ui/GuiHarness.h"
#include "tests/ui/ModalScript.h"
#include "ui/CommandIds.h"
#include "ui/DlgExport.h"
#include "ui/MainFrame.h"
#include "ui/PageLink.h"
#include "ui/TelvView.h"
#include "ui/Themes.h"
#include "ui/WindowHelpers.h"

namespace {

using guitest::InProcessGuiTest;
using guitest::ModalScript;
using guitest::WaitUntil;

class ExportDialogTest : public InProcessGuiTest {
  protected:
    // Other dialogs are shown with no handler of their own; the last test installs a handler for
    // the file chooser and then returns to this form.
    ExportDialogTest() { boxes.ShowOtherDialogs(); }

    void SetUp() override {
        InProcessGuiTest::SetUp();
        // When the base harness did not start, the rest of the setup is skipped so nothing waits
        // on a main frame that is not there.
        if (!started) return;
        ASSERT_TRUE(
            WaitUntil([] { return g_pMainFrame && g_pMainFrame->HasFirstTickRun(); }, guitest::kHangMs));
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. The dot
        // in the folder name means the extension rule can only be right if it looks at the file
        // name and not the whole path.
        char pattern[] = "/tmp/telv-export.gui-XXXXXX";  // a dotted folder name
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // Stands in for the save dialog. Every call counts in `asked`. An empty `chosen` reports a
        // cancelled dialog; otherwise the name is the text after the last slash, e.g. ".../phones"
        // gives "phones".
        SetSaveFileNameAsker([this](const wxString&, wxString* path, wxString* name) {
            ++asked;
            if (chosen.empty()) return false;
            *path = wxString::FromUTF8(chosen);
            *name = path->AfterLast('/');
            return true;
        });
        // Records each path that would be opened instead of opening it, so a test can tell a Yes
        // answer, which opens the file, from a No, which leaves `opened` empty.
        platform::SetLocalFileOpener([this](const std::string& path) {
            opened.push_back(path);
            return true;
        });
    }
    // The hooks capture `this`, or the gate in the large export test, so they are cleared before
    // the fixture goes; a later test would otherwise call into a destroyed fixture.
    void TearDown() override {
        SetSaveFileNameAsker(nullptr);
        platform::SetLocalFileOpener(nullptr);
        CDlg_Export::SetRowObserverForTests(nullptr);
        // The whole temporary folder goes, with whatever the export wrote or left in it.
        if (!dir.empty()) std::filesystem::remove_all(dir);
        InProcessGuiTest::TearDown();
    }

    // Puts each entry into the phone map as the page would. The check confirms that each record's
    // phone equals the key the fixture lists it under.
    static void FillMap(const std::vector<exporttest::Entry>& entries) {
        for (const auto& e : entries) {
            STRUCT_PHONE_ADD record = e.record;
            ASSERT_EQ(record.phone, e.key);
            g_PhoneMap.InsertIfNew(record);
        }
    }
    // Finds the dialog by its window name; a null result is how the wait in RunWithDialog knows
    // the dialog has closed.
    static CDlg_Export* OpenDialog() {
        return dynamic_cast<CDlg_Export*>(wxWindow::FindWindowByName("exportDialog"));
    }
    template <typename T>
    static T* Control(wxWindow* dialog, int id) {
        return dynamic_cast<T*>(dialog->FindWindow(id));
    }
    // Clicks the ribbon command at its place on screen; an empty rect means the command is not
    // laid out, and nothing is clicked.
    void ClickCommand(int commandId) {
        const wxRect rect = g_pMainFrame->GetCommandScreenRect(commandId);
        ASSERT_FALSE(rect.IsEmpty());
        ClickRect(rect);
    }
    // Runs `script` with the dialog opened by `commandId`, until the dialog has gone.
    void RunWithDialog(int commandId, ModalScript& script) {
        // The script starts before the click so its steps are already polling when the dialog
        // appears.
        script.Run();
        ClickCommand(commandId);
        // Waits up to 40 seconds for every step to be done and the dialog to be gone. The empty
        // TimedOutAt result then shows no step ran out of time.
        ASSERT_TRUE(WaitUntil([&] { return script.Finished() && !OpenDialog(); }, 40000));
        EXPECT_EQ(script.TimedOutAt(), "");
    }

    // `fault` makes a fault that is held from OK until the failure has been said.
    void ExportFailsAndTheDialogComesBack(const std::function<std::shared_ptr<void>()>& fault);

    // Temporary folder made in SetUp; every chosen path lies inside it.
    std::string dir;
    // Path the save-dialog seam hands back; empty means the user cancelled.
    std::string chosen;
    // How many times the save dialog was asked for.
    int asked = 0;
    // Paths the program tried to open after an export.
    std::vector<std::string> opened;
};

TEST_F(ExportDialogTest, TextExportOfAllColumnsWritesTheFixtureAndOpensItOnYes) {
    FillMap(exporttest::PlainList());
    // With "phones" the writer adds ".txt", which the file check at the end relies on.
    chosen = dir + "/phones";  // no dot in the name: the extension is added
    CDlg_Export* dialog = nullptr;
    wxRect all, phone, country, url, progress, status, ok, cancel;
    std::string shot;
    ModalScript script;
    // Each step is retried until its lambda returns true, then the next one runs. The first step
    // also keeps the dialog pointer that every later step uses.
    script.Then("the dialog", [&] { return (dialog = OpenDialog()) && dialog->IsShown(); })
        .Then("its controls",
              [&] {
                  EXPECT_EQ(dialog->GetTitle(), "Export phone list");
                  auto* phoneCheck = Control<wxCheckBox>(dialog, CDlg_Export::ID_PHONE);
                  EXPECT_TRUE(phoneCheck->GetValue());
                  // The phone column is ticked and cannot be unticked, so it is always exported.
                  EXPECT_FALSE(phoneCheck->IsEnabled());
                  EXPECT_FALSE(Control<wxCheckBox>(dialog, CDlg_Export::ID_COUNTRY)->GetValue());
                  EXPECT_FALSE(Control<wxCheckBox>(dialog, CDlg_Export::ID_URL)->GetValue());
                  EXPECT_EQ(Control<wxStaticText>(dialog, CDlg_Export::ID_STATUS_TEXT)->GetLabel(),
                            "Total number of email: 5");
                  const std::pair<int, const char*> labels[] = {{CDlg_Export::ID_ALL, "All"},
                                                                {CDlg_Export::ID_PHONE, "Phone"},
                                                                {CDlg_Export::ID_COUNTRY, "Country"},
                                                                {CDlg_Export::ID_URL, "Url"},
                                                                {wxID_OK, "OK"},
                                                                {wxID_CANCEL, "Cancel"}};
                  for (const auto& [id, label] : labels) EXPECT_EQ(dialog->FindWindow(id)->GetLabel(), label);
                  // The rects are taken while the dialog is still open and only checked after it
                  // has gone.
                  all = dialog->FindWindow(CDlg_Export::ID_ALL)->GetRect();
                  phone = dialog->FindWindow(CDlg_Export::ID_PHONE)->GetRect();
                  country = dialog->FindWindow(CDlg_Export::ID_COUNTRY)->GetRect();
                  url = dialog->FindWindow(CDlg_Export::ID_URL)->GetRect();
                  progress = dialog->FindWindow(CDlg_Export::ID_PROGRESS)->GetRect();
                  status = dialog->FindWindow(CDlg_Export::ID_STATUS_TEXT)->GetRect();
                  ok = dialog->FindWindow(wxID_OK)->GetRect();
                  cancel = dialog->FindWindow(wxID_CANCEL)->GetRect();
                  return true;
              })
        .Then("a screenshot",
              [&] {
                  // A point 4 pixels inside the dialog's corner must show the theme's window
                  // colour before the screenshot counts, so the shot is of the finished dialog.
                  const wxPoint inside = dialog->GetScreenPosition() + wxPoint(4, 4);
                  return ModalScript::ScreenshotShowing("export_dialog", inside,
                                                        GetUIStylePalette(g_AppContext.uiStyle).window, &shot);
              })
        .Then("All",
              [&] {
                  ModalScript::Click(dialog->FindWindow(CDlg_Export::ID_ALL));
                  return true;
              })
        .Then("All ticks Country and Url",
              [&] {
                  // Polled until both boxes read as ticked, since the click is handled through the
                  // event loop.
                  return Control<wxCheckBox>(dialog, CDlg_Export::ID_COUNTRY)->GetValue() &&
                         Control<wxCheckBox>(dialog, CDlg_Export::ID_URL)->GetValue();
              })
        .Then("OK",
              [&] {
                  ModalScript::Click(dialog->FindWindow(wxID_OK));
                  return true;
              })
        .Then("the question", [&] { return boxes.CountWithText(kExportCompletedText) > 0; });
    RunWithDialog(ID_EXPORT_TXT, script);

    // The layout: one row of check boxes 20 pixels apart, then the bar and the line 20 below.
    EXPECT_EQ(all.GetTopLeft(), wxPoint(30, 40));
    EXPECT_EQ(phone.GetTopLeft(), wxPoint(all.GetRight() + 1 + 20, 40));
    EXPECT_EQ(country.GetLeft(), phone.GetRight() + 1 + 20);
    EXPECT_EQ(url.GetLeft(), country.GetRight() + 1 + 20);
    EXPECT_EQ(progress.GetTopLeft(), wxPoint(30, url.GetBottom() + 1 + 20));
    EXPECT_EQ(status.GetTopLeft(), wxPoint(30, progress.GetBottom() + 1 + 20));
    EXPECT_EQ(ok.GetLeft(), 30);
    EXPECT_EQ(cancel.GetLeft(), ok.GetRight() + 1 + 15);
    // OK sits 45 pixels below the status line: the usual 20 plus 25 more.
    EXPECT_EQ(ok.GetTop(), status.GetBottom() + 1 + 20 + 25);

    // The last recorded box must be the completion question; any box after it would fail these
    // checks.
    const auto& box = boxes.Boxes().back();
    EXPECT_EQ(box.text, kExportCompletedText);
    EXPECT_EQ(box.caption, "Message");
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(asked, 1);
    // Ticking All makes the file hold number, country and url, byte for byte as the fixture.
    EXPECT_EQ(exporttest::ReadBytes(dir + "/phones.txt"),
              exporttest::Fixture("export_number_country_url.txt"));
    EXPECT_EQ(opened, std::vector<std::string>{dir + "/phones.txt"});
}

TEST_F(ExportDialogTest, CsvExportOfNumbersAloneOpensNothingOnNoAndACancelledSaveKeepsTheDialog) {
    FillMap(exporttest::PlainList());
    CDlg_Export* dialog = nullptr;
    // The completion question is answered No, so nothing is opened.
    boxes.SetAnswer(wxID_NO);
    ModalScript script;
    script.Then("the dialog", [&] { return (dialog = OpenDialog()) && dialog->IsShown(); })
        .Then("OK with the save dialog cancelled",
              [&] {
                  // `chosen` is still empty here, so the seam reports a cancelled save dialog.
                  ModalScript::Click(dialog->FindWindow(wxID_OK));
                  return true;
              })
        .Then("the save dialog was asked", [&] { return asked == 1; })
        .Then("OK again",
              [&] {
                  // A cancelled save leaves the dialog open with OK still usable.
                  EXPECT_TRUE(dialog->IsShown());
                  EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
                  // This name already has a dot, so ".csv" is not added a second time.
                  chosen = dir + "/list.v2.csv";
                  ModalScript::Click(dialog->FindWindow(wxID_OK));
                  return true;
              })
        .Then("the question", [&] { return boxes.CountWithText(kExportCompletedText) > 0; });
    RunWithDialog(ID_EXPORT_CSV, script);
    // Nothing was ticked beyond the fixed phone column, so the file holds numbers alone.
    EXPECT_EQ(exporttest::ReadBytes(dir + "/list.v2.csv"), exporttest::Fixture("export_number.csv"));
    EXPECT_TRUE(opened.empty());
}

// Runs the export with every column into `chosen` while `fault` holds, expecting the failure box;
// the dialog is then usable again as before OK, and is cancelled.
void ExportDialogTest::ExportFailsAndTheDialogComesBack(const std::function<std::shared_ptr<void>()>& fault) {
    CDlg_Export* dialog = nullptr;
    // Keeps the fault alive; it ends when this pointer is reset.
    std::shared_ptr<void> held;
    bool usableAgain = false;
    ModalScript script;
    script.Then("the dialog", [&] { return (dialog = OpenDialog()) && dialog->IsShown(); })
        .Then("All",
              [&] {
                  ModalScript::Click(dialog->FindWindow(CDlg_Export::ID_ALL));
                  return true;
              })
        .Then("All ticked", [&] { return Control<wxCheckBox>(dialog, CDlg_Export::ID_URL)->GetValue(); })
        .Then("OK",
              [&] {
                  // The fault begins just before OK, so only the export itself runs under it.
                  held = fault();
                  ModalScript::Click(dialog->FindWindow(wxID_OK));
                  return true;
              })
        .Then("the failure", [&] { return boxes.CountWithText(kExportFailedText) > 0; })
        .Then("the dialog as before OK",
              [&] {
                  // The fault ends once the failure has been shown, so the checks and Cancel that
                  // follow run normally.
                  held.reset();
                  // Returning false retries the step until every control is enabled again.
                  for (int id : {int(wxID_OK), int(wxID_CANCEL), int(CDlg_Export::ID_ALL),
                                 int(CDlg_Export::ID_COUNTRY), int(CDlg_Export::ID_URL)})
                      if (!dialog->FindWindow(id)->IsEnabled()) return false;
                  // 2000 is the row count both callers put in the map; the gauge back at 0 and the
                  // status line restored show the dialog reset itself after the failure.
                  usableAgain = !dialog->IsWriting() && dialog->IsShown() &&
                                Control<wxGauge>(dialog, CDlg_Export::ID_PROGRESS)->GetValue() == 0 &&
                                Control<wxStaticText>(dialog, CDlg_Export::ID_STATUS_TEXT)->GetLabel() ==
                                    "Total number of email: 2000";
                  return usableAgain;
              })
        .Then("a screenshot", [&] { return !guitest::TakeScreenshot("export-failed-dialog-usable").empty(); })
        .Then("Cancel", [&] {
            ModalScript::Click(dialog->FindWindow(wxID_CANCEL));
            return true;
        });
    RunWithDialog(ID_EXPORT_CSV, script);
    EXPECT_TRUE(usableAgain);
    EXPECT_EQ(boxes.CountWithText(kExportFailedText), 1);
    // The failure box has the program's caption and a single OK button, and no completion question
    // follows.
    EXPECT_EQ(boxes.Boxes().back().caption, "Telvanis");
    EXPECT_EQ(boxes.Boxes().back().buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(boxes.CountWithText(kExportCompletedText), 0);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ExportDialogTest, AFailedWriteSaysSoLeavesTheOldFileIntactAndTheDialogUsable) {
    FillMap(exporttest::ManyRows(2000));
    chosen = dir + "/old.csv";
    const std::string old = "previous export\r\n";
    // An earlier export that the failed write must not damage.
    std::ofstream(chosen, std::ios::binary) << old;
    // The file size limit stands in for a full disk.
    ExportFailsAndTheDialogComesBack([] {
        // The 4096-byte limit makes the write fail partway through.
        auto limit = std::make_shared<testkit::FileSizeLimit>(4096);
        EXPECT_TRUE(limit->Active());
        return limit;
    });
    EXPECT_EQ(exporttest::ReadBytes(chosen), old);
    // Exactly one entry is left in the folder: the old file, with nothing written beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// No room for the writer's thread: the failure is said at once, nothing waits for a writer that
// never started, and no file is touched.
TEST_F(ExportDialogTest, AWriterTheSystemRefusesIsAFailedExportAndTheDialogIsUsable) {
    FillMap(exporttest::ManyRows(2000));
    chosen = dir + "/never.csv";
    ExportFailsAndTheDialogComesBack([] {
        auto noRoom = std::make_shared<testkit::ThreadRefusal>();
        EXPECT_TRUE(noRoom->Active());
        return noRoom;
    });
    // The writer never ran, so the chosen file does not exist and the folder stays empty.
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}
#endif

TEST_F(ExportDialogTest, AHundredThousandRowsAreWrittenWhileTheWindowStaysResponsive) {
    constexpr int kRows = 100000;
    for (int i = 0; i < kRows; ++i)
{
        // Numbers run from +493010000000 upward, each unique, so all 100000 go into the map.
        STRUCT_PHONE_ADD record = exporttest::Record("+4930" + std::to_string(10000000 + i), 80, "Germany", "");
        g_PhoneMap.InsertIfNew(record);
    }
    chosen = dir + "/big.txt";

    // The writer stops half way until the test has looked at the window.
    // Shared with the writer thread, which a failed step would leave behind this body.
    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        bool paused = false, release = false;  // guarded by lock
    };
    // Held through a shared pointer so the gate outlives this body even if the writer thread is
    // still waiting on it.
    auto gate = std::make_shared<Gate>();
    // Called for each row on the writer's thread; only row 50000 stops it. The 30-second limit
    // frees the writer if the test never releases it.
    CDlg_Export::SetRowObserverForTests([gate](int row) {
        if (row != kRows / 2) return;
        std::unique_lock<std::mutex> hold(gate->lock);
        gate->paused = true;
        gate->wake.wait_for(hold, std::chrono::seconds(30), [&] { return gate->release; });
    });
    // Reads the flag under the lock because the writer thread sets it.
    auto isPaused = [gate] {
        std::lock_guard<std::mutex> hold(gate->lock);
        return gate->paused;
    };

    CDlg_Export* dialog = nullptr;
    bool callAfterRan = false;
    ModalScript script;
    script.Then("the dialog", [&] { return (dialog = OpenDialog()) && dialog->IsShown(); })
        .Then("OK",
              [&] {
                  ModalScript::Click(dialog->FindWindow(wxID_OK));
                  return true;
              })
        .Then("the writer half way", isPaused)
        .Then("the status line follows the writer",
              [&] {
                  const wxString line =
                      Control<wxStaticText>(dialog, CDlg_Export::ID_STATUS_TEXT)->GetLabel();
                  // While the writer is held at row 50000 the status line must read 49999 of
                  // 100000 and the gauge must stand at 50000.
                  return line == "49999/100000 phone have been exported..." &&
                         Control<wxGauge>(dialog, CDlg_Export::ID_PROGRESS)->GetValue() == kRows / 2;
              })
        .Then("the window answers meanwhile",
              [&] {
                  EXPECT_FALSE(dialog->FindWindow(wxID_OK)->IsEnabled());
                  EXPECT_FALSE(dialog->FindWindow(wxID_CANCEL)->IsEnabled());
                  // Close returns false while the writer runs, and the dialog stays up.
                  EXPECT_FALSE(dialog->Close());  // refused while the writer runs
                  EXPECT_TRUE(dialog->IsShown());
                  // The list is free: the page can add numbers while the file is written.
                  STRUCT_PHONE_ADD late = exporttest::Record("+4930999", 80, "Germany", "");
                  // The insert succeeds during the export, so the writer does not keep the map
                  // locked.
                  EXPECT_TRUE(g_PhoneMap.InsertIfNew(late));
                  // Queued work has to run while the writer is held, which shows the event loop is
                  // still turning.
                  wxTheApp->CallAfter([&] { callAfterRan = true; });
                  return true;
              })
        .Then("queued work runs", [&] { return callAfterRan; })
        .Then("release the writer",
              [&] {
                  {
                      // The flag is set under the lock and the wake-up is sent after it is
                      // released, so the writer's predicate sees the new value.
                      std::lock_guard<std::mutex> hold(gate->lock);
                      gate->release = true;
                  }
                  gate->wake.notify_all();
                  return true;
              })
        .Then("the question", [&] { return boxes.CountWithText(kExportCompletedText) > 0; });
    RunWithDialog(ID_EXPORT_TXT, script);

    const std::string bytes = exporttest::ReadBytes(chosen);
    // The file must begin with the UTF-8 byte order mark.
    ASSERT_EQ(bytes.rfind(kUtf8Bom, 0), 0u);
    // Exactly 100000 line ends: the number added during the export is not in this file.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), kRows);
    // The 3-byte mark is skipped. The first row is "+4930" (5) plus "10000000" (8) plus "\r\n"
    // (2), which is 15 bytes.
    EXPECT_EQ(bytes.substr(3, 15),
              "+4930"
              "10000000\r\n");
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ExportDialogTest, AnUnknownFileKindAndAnInactiveListTabAreRefusedWithTheirMessages) {
    FillMap(exporttest::PlainList());
    // Never written: the kind is refused before the save dialog is asked for.
    chosen = dir + "/never";
    CDlg_Export* dialog = nullptr;
    ModalScript unknownKind;
    unknownKind.Then("the dialog", [&] { return (dialog = OpenDialog()) && dialog->IsShown(); })
        .Then("OK",
              [&] {
                  ModalScript::Click(dialog->FindWindow(wxID_OK));
                  return true;
              })
        .Then("the refusal", [&] { return boxes.CountWithText("File type error!") == 1; })
        .Then("Cancel", [&] {
            ModalScript::Click(dialog->FindWindow(wxID_CANCEL));
            return true;
        });
    unknownKind.Run();
    // Opened directly rather than from the ribbon, with a kind the dialog refuses with "File type
    // error!".
    ShowExportDialog(g_pMainFrame, 2);
    ASSERT_TRUE(WaitUntil([&] { return unknownKind.Finished() && !OpenDialog(); }, 40000));
    EXPECT_EQ(unknownKind.TimedOutAt(), "");
    EXPECT_EQ(boxes.Boxes().back().caption, "Telvanis");
    // The refusal comes before any file name is asked for.
    EXPECT_EQ(asked, 0);

    // With another tab in front the list is not bound: the dialog can only be cancelled.
    wxNotebook* tabs = g_pMainFrame->GetView()->GetTabWindow();
    // The new page is selected, so the phone list tab is no longer in front.
    tabs->AddPage(new wxPanel(tabs), "Other", true);
    bool okEnabled = true;
    ModalScript otherTab;
    otherTab.Then("the dialog", [&] { return (dialog = OpenDialog()) && dialog->IsShown(); })
        .Then("Cancel", [&] {
            okEnabled = dialog->FindWindow(wxID_OK)->IsEnabled();
            ModalScript::Click(dialog->FindWindow(wxID_CANCEL));
            return true;
        });
    otherTab.Run();
    ClickCommand(ID_EXPORT_CSV);
    ASSERT_TRUE(WaitUntil([&] { return otherTab.Finished() && !OpenDialog(); }, 40000));
    EXPECT_EQ(otherTab.TimedOutAt(), "");
    EXPECT_EQ(boxes.CountWithText("System Error 0x1005"), 1);
    // OK was disabled and only Cancel could close the dialog.
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(asked, 0);
    // Removes the added page so the phone list is in front again for later tests.
    tabs->DeletePage(1);
}

TEST_F(ExportDialogTest, TheSaveDialogAddsTheExtensionOnlyWhenTheFileNameHasNoDot) {
    // No seam: the toolkit's real file chooser appears and has a name typed into it.
    SetSaveFileNameAsker(nullptr);  // the toolkit's own dialog, typed into
    struct Case {
        std::string typed, expected;
    } cases[] = {{dir + "/list", dir + "/list.csv"}, {dir + "/list.v2", dir + "/list.v2"}};
    for (const Case& c : cases) {
        wxDialog* fileDialog = nullptr;
        std::chrono::steady_clock::time_point typedAt, returnAt;
        // Each step may take up to the harness's hang limit.
        ModalScript script(guitest::kHangMs);
        script
            .Then("the save dialog",
                  [&] {
                      guitest::XWindowInfo window;
                      // Both are needed: our hook must have seen the dialog, and a window titled
                      // "Save As" must be on screen before keys go to it.
                      return fileDialog && guitest::FindWindowByTitle("Save As", &window);
                  })
            .Then("a typed name",
                  [&] {
                      wxUIActionSimulator sim;
                      sim.Text(c.typed.c_str());
                      typedAt = std::chrono::steady_clock::now();
                      return true;
                  })
            .Then("the dialog closed after Return",
                  [&] {
                      // The step ends once the chooser is no longer modal, that is, once it has
                      // taken the name.
                      if (!fileDialog->IsModal()) return true;
                      // The chooser takes the typed name in its own time, and a Return that comes
                      // before is lost, later on a loaded machine: a user presses again.
                      const auto now = std::chrono::steady_clock::now();
                      // Return is sent no sooner than 500 ms after typing and then at most once
                      // every 3 seconds, so the chooser is never flooded with presses.
                      if (now - typedAt >= std::chrono::milliseconds(500) &&
                          now - returnAt >= std::chrono::seconds(3)) {
                          wxUIActionSimulator sim;
                          sim.Char(WXK_RETURN);
                          returnAt = now;
                      }
                      return false;
                  });
        // Every other dialog shown hands itself here and starts the script, so the steps drive
        // whichever chooser just opened.
        boxes.ShowOtherDialogs([&](wxDialog* shown) {
            fileDialog = shown;
            script.Run();
        });
        const std::string folder = wxGetCwd().utf8_string();
        wxString path, name;
        const bool chosen = AskSaveFileName("csv", &path, &name);
        EXPECT_EQ(script.TimedOutAt(), "");
        ASSERT_TRUE(chosen) << c.typed;
        EXPECT_EQ(path.utf8_string(), c.expected);
        // Choosing a file must not change the program's working folder.
        EXPECT_EQ(wxGetCwd().utf8_string(), folder);
    }
    // Later tests get other dialogs shown without this handler.
    boxes.ShowOtherDialogs();
}

}  // namespace
