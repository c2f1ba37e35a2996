// Start-up state, the screen changes, the numbered messages, the log's line slots and the
// simple commands of the main window.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/os/Os.h"
#include "tests/app/frontend_fixture.h"

namespace frontend_test {
namespace {

using ui::BoxKind;
using ui::BoxRecord;
using Names = std::vector<std::string>;

const Names kMainScreen = {"Image1",  "Button1", "Button2", "Button3",
                           "Button4", "Button5", "Button6"};
const Names kFolderScreen = {"Label1", "Image1", "Memo1", "Button7", "Button8", "Button9"};

// Records what is handed to the desktop and keeps it from being launched.
class LaunchRecorder : public plat::FaultHook {
 public:
  LaunchRecorder() : previous_(plat::SetFaultHook(this)) {}
  ~LaunchRecorder() override { plat::SetFaultHook(previous_); }
  plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
    if (operation != plat::Operation::Launch) return plat::kOk;
    launched.emplace_back(path);
    return plat::kAccessDenied;
  }
  std::vector<std::string> launched;

 private:
  plat::FaultHook* previous_;
};

class FrontendScreens : public FrontendTest {
 protected:
  // The uninstallation's progress screen as a finished run leaves it.
  void ShowFinishedRun() {
    for (ui::TButton* button : {&form->Button1, &form->Button2, &form->Button3, &form->Button4,
                                &form->Button5, &form->Button6})
      button->Hide();
    form->Memo2.Show();
    form->Button10.Show();
  }
};

TEST_F(FrontendScreens, InitTakesPathsFromProgramAndButtonStatesFromRecord) {
  const struct {
    const char* label;
    std::optional<std::string> record;  // file contents; nullopt: no record
    const char* gameDir;
    Names enabled;
  } cases[] = {
      {"no record", std::nullopt, "", {"Button1", "Button4", "Button5", "Button6"}},
      {"record",
       "C:\\Games\\VT2\r\nData\\a.dat\r\n",
       "C:\\Games\\VT2",
       {"Button2", "Button3", "Button4", "Button5", "Button6"}},
      {"empty record", "", "", {"Button2", "Button3", "Button4", "Button5", "Button6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(InstallerFile("vt2qor.ini"));
    if (c.record) testing_support::WriteAll(InstallerFile("vt2qor.ini"), *c.record);
    Start();
    EXPECT_EQ(form->InstallerDir, installer.str());
    EXPECT_EQ(form->RecordPath, installer.str() + "\\vt2qor.ini");
    EXPECT_EQ(form->ManifestPath, installer.str() + "\\files.qor");
    EXPECT_EQ(form->ArchivePath, installer.str() + "\\vt2qor.zip");
    EXPECT_EQ(form->GameDir, c.gameDir);
    EXPECT_EQ(VisibleControls(), kMainScreen);
    EXPECT_EQ(EnabledButtons(), c.enabled);
    EXPECT_TRUE(backend.Boxes().empty());
  }
}

TEST_F(FrontendScreens, ProgramInDriveRootGivesBareDrive) {
  ui::HeadlessBackend rootBackend;
  app::TForm1 rootForm(rootBackend, "C:\\vt2_qor.exe");
  rootBackend.Run(rootForm);
  EXPECT_EQ(rootForm.InstallerDir, "C:");
  EXPECT_EQ(rootForm.RecordPath, "C:\\vt2qor.ini");
  EXPECT_FALSE(rootForm.Button2.Enabled);  // no record reachable there
}

TEST_F(FrontendScreens, FolderScreenAndBackKeepSelectionButResetLabelAndStart) {
  Start();
  Click(form->Button1);
  EXPECT_EQ(VisibleControls(), kFolderScreen);
  EXPECT_EQ(EnabledButtons(), (Names{"Button7", "Button9"}));
  EXPECT_EQ(form->Label1.Caption, "Installationsverzeichnis: ");

  backend.AnswerOpenDialog(game.str() + "\\vt2.exe");
  Click(form->Button7);
  EXPECT_EQ(form->GameDir, game.str());
  EXPECT_EQ(EnabledButtons(), (Names{"Button7", "Button8", "Button9"}));

  // A later activation (a box or the dialog closing) does not run init again.
  backend.Activate(*form);
  EXPECT_EQ(form->GameDir, game.str());

  Click(form->Button9);
  EXPECT_EQ(VisibleControls(), kMainScreen);
  EXPECT_EQ(EnabledButtons(), (Names{"Button1", "Button4", "Button5", "Button6"}));

  Click(form->Button1);
  EXPECT_EQ(form->Label1.Caption, "Installationsverzeichnis: ");
  EXPECT_EQ(form->GameDir, game.str());
  EXPECT_FALSE(form->Button8.Enabled);
}

TEST_F(FrontendScreens, FailedCheckShowsOneMessageAndStaysOnFolderScreen) {
  Start();  // no manifest, no archive, no game: the missing manifest wins
  Click(form->Button1);
  backend.AnswerOpenDialog(game.str() + "\\vt2.exe");
  Click(form->Button7);
  backend.TakeBoxes();
  Click(form->Button8);
  EXPECT_EQ(backend.Boxes(),
            (std::vector<BoxRecord>{
                {BoxKind::Message, "vt2_qor",
                 "Die Datei files.qor, die die zur Installation ben\xF6tigten Informationen "
                 "enth\xE4lt, konnte nicht gefunden werden.\n\rInstallation abgebrochen!"}}));
  EXPECT_EQ(VisibleControls(), kFolderScreen);
  EXPECT_EQ(EnabledButtons(), (Names{"Button7", "Button8", "Button9"}));
  EXPECT_EQ(form->GameDir, game.str());
}

TEST_F(FrontendScreens, ErrorMessagesByState) {
  const std::pair<int, const char*> cases[] = {
      {1, "Bitte w\xE4hle die vt2.exe aus deinem VT2-Verzeichnis aus."},
      {2,
       "VT2 Qorvane ben\xF6tigt Version 1.05 von Veltragon 2.\n\r"
       "Die angegebene vt2.exe stammt aus einer anderen Version."},
      {3, "vt2qor.zip konnte nicht gefunden werden! Installation abgebrochen!"},
      {4, "Nicht gen\xFCgend freier Speicherplatz auf dem Ziellaufwerk!"},
      {5,
       "Die Datei files.qor, die die zur Installation ben\xF6tigten Informationen enth\xE4lt, "
       "konnte nicht gefunden werden.\n\rInstallation abgebrochen!"},
      {6, "Die Datei files.qor konnte nicht gefunden werden.\n\rDeinstallation abgebrochen!"},
      {7, "Die Datei vt2qor.ini konnte nicht gefunden werden.\n\rDeinstallation abgebrochen!"},
  };
  Start();
  for (const auto& [state, text] : cases) {
    form->ErrorState = state;
    form->errormess();
    EXPECT_EQ(backend.TakeBoxes(), (std::vector<BoxRecord>{{BoxKind::Message, "vt2_qor", text}}))
        << state;
  }
}

TEST_F(FrontendScreens, TeamReadmeGameAndExit) {
  WriteRecord({game.str()});
  Start();
  Click(form->Button5);
  const std::vector<BoxRecord> boxes = backend.TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::Message);
  EXPECT_EQ(boxes[0].title, "vt2_qor");
  EXPECT_EQ(boxes[0].text.rfind("Das Team:\n\r", 0), 0u) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find(" und "), std::string::npos);
  EXPECT_EQ(boxes[0].text.find('\n', 11), std::string::npos);  // the names form one line

  {
    LaunchRecorder recorder;
    Click(form->Button4);
    Click(form->Button2);
    EXPECT_EQ(recorder.launched, (Names{"readme.htm", "vt2.exe"}));
  }
  EXPECT_TRUE(backend.Boxes().empty());  // the launch's outcome is not examined

  Click(form->Button6);
  EXPECT_TRUE(form->Closed());
}

// A write beyond the last slot adds slots up to it, so a long run's closing line is kept;
// clearing empties every slot and drops the added ones in one step (one Assign, which a backend
// shows at once), so no line of a longer run follows the closing line of the next.
TEST_F(FrontendScreens, LogGrowsPastItsSlotsAndClearsWhollyInOneStep) {
  Start();
  for (int slot : {0, 1, 1100, 1103}) form->WriteLog(slot, "z" + std::to_string(slot));
  form->WriteLog(1105, "grown");
  form->WriteLog(-1, "dropped");
  ASSERT_EQ(form->Memo2.Lines.Count(), 1106);
  EXPECT_EQ(form->Memo2.Lines[1103], "z1103");
  EXPECT_EQ(form->Memo2.Lines[1104], "");
  EXPECT_EQ(form->Memo2.Lines[1105], "grown");
  EXPECT_EQ(form->Memo2.Lines.Text().find("dropped"), std::string::npos);

  const std::uint64_t assigned = form->Memo2.Lines.AssignRevision();
  const std::uint64_t revision = form->Memo2.Lines.Revision();
  form->ClearLog();
  EXPECT_EQ(form->Memo2.Lines.Count(), app::kLogSlots);
  std::string emptyLog;
  for (int i = 1; i < app::kLogSlots; ++i) emptyLog += "\r\n";
  EXPECT_EQ(form->Memo2.Lines.Text(), emptyLog);
  EXPECT_NE(form->Memo2.Lines.AssignRevision(), assigned);
  EXPECT_EQ(form->Memo2.Lines.Revision(), revision + 1);
}

TEST_F(FrontendScreens, OkAfterRunReturnsToMainResetsFolderAndRerunsInit) {
  WriteRecord({"C:\\Games\\VT2"});
  Start();
  ShowFinishedRun();
  form->WriteLog(1, "Entpacke a...");
  std::filesystem::remove(InstallerFile("vt2qor.ini"));
  ASSERT_EQ(plat::SetCurrentFolder(game.str()), plat::kOk);

  Click(form->Button10);
  EXPECT_EQ(VisibleControls(), kMainScreen);
  EXPECT_EQ(EnabledButtons(), (Names{"Button1", "Button4", "Button5", "Button6"}));
  EXPECT_EQ(form->GameDir, "");
  EXPECT_EQ(form->Memo2.Lines[1], "");
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), installer.path()));
  EXPECT_TRUE(backend.Boxes().empty());
}

TEST_F(FrontendScreens, FailureInHandlerShowsErrorBoxAndLeavesWindowAsHandlerLeftIt) {
  Start();
  ShowFinishedRun();
  {
    plat::FailNth failure(plat::Operation::SetCurrentFolder, 1, plat::kAccessDenied);
    plat::FaultHook* previous = plat::SetFaultHook(&failure);
    Click(form->Button10);
    plat::SetFaultHook(previous);
  }
  EXPECT_EQ(backend.Boxes(),
            (std::vector<BoxRecord>{{BoxKind::Error, "vt2_qor", "Dateizugriff verweigert."}}));
  // Hidden and re-enabled before the failure; the return to the main screen never came.
  EXPECT_EQ(VisibleControls(), (Names{"Image1", "Button1", "Button2", "Button3"}));
  EXPECT_TRUE(form->Button2.Enabled);
}

}  // namespace
}  // namespace frontend_test
