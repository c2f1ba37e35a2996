// The uninstallation on real folders: confirmation, its two checks, the run that deletes the
// add-on's files and moves the kept originals back, and its end after a failure.
#include <gtest/gtest.h>

#include "tests/app/frontend_fixture.h"

namespace frontend_test {
namespace {

namespace fs = std::filesystem;
using ui::BoxKind;
using ui::BoxRecord;
using Names = std::vector<std::string>;

const char* const kConfirmTitle = "Best\xE4tigen";
const char* const kConfirmText = "Soll VT2 Qorvane wirklich deinstalliert werden?";

class FrontendUninstall : public FrontendTest {
 protected:
  // An installed add-on: Data\Maps\a.dat and b.txt replaced originals (kept in the backup
  // tree and recorded), Data\new.dat was new.
  void SetUp() override {
    WriteManifest({"1000", "Data\\Maps\\a.dat", "Data\\new.dat", "b.txt"});
    WriteRecord({game.str(), "Data\\Maps\\a.dat", "b.txt"});
    Put("Data/Maps/a.dat", "add-on a");
    Put("Data/new.dat", "add-on new");
    Put("b.txt", "add-on b");
    Put("qorbackup/Data/Maps/a.dat", "original a");
    Put("qorbackup/b.txt", "original b");
  }
  void Put(const std::string& rel, const std::string& text) {
    fs::create_directories(GameFile(rel).parent_path());
    testing_support::WriteAll(GameFile(rel), text);
  }
  // Starts the window, clicks "VT2 Qorvane deinstallieren" and answers the confirmation.
  void Uninstall(bool yes) {
    if (!form) Start();
    backend.AnswerConfirm(yes);
    Click(form->Button3);
  }
  std::vector<std::string> Log(int from, int to) const {
    std::vector<std::string> lines;
    for (int slot = from; slot <= to; ++slot) lines.push_back(form->Memo2.Lines[slot]);
    return lines;
  }
  std::string Deleting(const std::string& rel) const {
    return "L\xF6sche " + game.str() + "\\" + rel;
  }
};

TEST_F(FrontendUninstall, RestoresOriginalsDeletesAddOnFilesAndTidiesUp) {
  Uninstall(true);
  EXPECT_EQ(backend.Boxes(),
            (std::vector<BoxRecord>{{BoxKind::Confirm, kConfirmTitle, kConfirmText}}));
  EXPECT_EQ(FileText(GameFile("Data/Maps/a.dat")), "original a");
  EXPECT_EQ(FileText(GameFile("b.txt")), "original b");
  EXPECT_FALSE(fs::exists(GameFile("Data/new.dat")));
  EXPECT_FALSE(fs::exists(GameFile("qorbackup")));
  EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
  EXPECT_TRUE(fs::exists(InstallerFile("files.qor")));

  EXPECT_EQ(Log(0, 6), (Names{"Deinstalliere VT2 Qorvane...", Deleting("Data\\Maps\\a.dat"),
                              Deleting("Data\\new.dat"), Deleting("b.txt"),
                              "Wiederherstellen der Original-Dateien...", "Fertig.", ""}));
  EXPECT_EQ(VisibleControls(), (Names{"Image1", "Memo2", "Button10"}));

  Click(form->Button10);
  EXPECT_EQ(VisibleControls(),
            (Names{"Image1", "Button1", "Button2", "Button3", "Button4", "Button5", "Button6"}));
  EXPECT_TRUE(form->Button1.Enabled);
  EXPECT_FALSE(form->Button3.Enabled);
  EXPECT_EQ(form->Memo2.Lines[1], "");
}

TEST_F(FrontendUninstall, BackupFolderHoldingForeignFileStays) {
  Put("qorbackup/Data/Maps/mine.txt", "put there by hand");
  Uninstall(true);
  EXPECT_EQ(FileText(GameFile("Data/Maps/a.dat")), "original a");
  EXPECT_EQ(FileText(GameFile("qorbackup/Data/Maps/mine.txt")), "put there by hand");
  EXPECT_FALSE(fs::exists(GameFile("qorbackup/Data/Maps/a.dat")));
  EXPECT_FALSE(fs::exists(GameFile("qorbackup/b.txt")));
  EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
}

TEST_F(FrontendUninstall, BackupFolderWithoutKeptOriginalsGoesWhenEmpty) {
  // The add-on replaced nothing: the installation left an empty backup folder and a record of
  // one line.
  const struct {
    const char* label;
    const char* foreignFile;  // left in the backup folder by hand, or nullptr
  } cases[] = {{"empty", nullptr}, {"holding a file", "qorbackup/mine.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    form.reset();
    fs::remove_all(GameFile("qorbackup"));
    fs::create_directory(GameFile("qorbackup"));
    if (c.foreignFile != nullptr) Put(c.foreignFile, "put there by hand");
    WriteRecord({game.str()});
    Uninstall(true);
    EXPECT_EQ(fs::exists(GameFile("qorbackup")), c.foreignFile != nullptr);
    EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
  }
}

TEST_F(FrontendUninstall, NoAnswerOrFailedCheckChangesNothing) {
  const BoxRecord confirm{BoxKind::Confirm, kConfirmTitle, kConfirmText};
  const BoxRecord noManifest{
      BoxKind::Message, "vt2_qor",
      "Die Datei files.qor konnte nicht gefunden werden.\n\rDeinstallation abgebrochen!"};
  const BoxRecord noRecord{
      BoxKind::Message, "vt2_qor",
      "Die Datei vt2qor.ini konnte nicht gefunden werden.\n\rDeinstallation abgebrochen!"};
  const struct {
    const char* label;
    bool yes;
    bool manifest, record;  // still present when the command runs
    std::vector<BoxRecord> boxes;
  } cases[] = {
      {"answered no", false, true, true, {confirm}},
      {"manifest missing", true, false, true, {confirm, noManifest}},
      {"record missing", true, true, false, {confirm, noRecord}},
      {"both missing", true, false, false, {confirm, noRecord}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    Start();  // finds the record: uninstall is enabled
    if (!c.manifest) fs::remove(InstallerFile("files.qor"));
    if (!c.record) fs::remove(InstallerFile("vt2qor.ini"));
    backend.TakeBoxes();
    Uninstall(c.yes);
    EXPECT_EQ(backend.Boxes(), c.boxes);
    EXPECT_EQ(FileText(GameFile("Data/new.dat")), "add-on new");
    EXPECT_EQ(FileText(GameFile("qorbackup/b.txt")), "original b");
    EXPECT_EQ(VisibleControls(),
              (Names{"Image1", "Button1", "Button2", "Button3", "Button4", "Button5", "Button6"}));
  }
}

TEST_F(FrontendUninstall, LinesLeavingTheGameFolderAreLoggedAndSkipped) {
  // The game folder is a sub-folder here, so that ".." would reach a real file.
  const std::string gameDir = game.str() + "\\VT2";
  fs::create_directory(GameFile("VT2"));
  Put("victim.txt", "outside");
  Put("VT2/stolen.txt", "inside");
  const std::string absolute = "\\" + GameFile("victim.txt").relative_path().string();
  WriteManifest({"0", "..\\victim.txt", absolute, "C:\\victim.txt"});
  WriteRecord({gameDir, "..\\stolen.txt"});
  Uninstall(true);

  EXPECT_EQ(FileText(GameFile("victim.txt")), "outside");
  EXPECT_EQ(FileText(GameFile("VT2/stolen.txt")), "inside");
  EXPECT_FALSE(fs::exists(GameFile("stolen.txt")));
  const std::string skipped =
      " \xDC"
      "bersprungen: ung\xFCltiger Pfad!";
  const std::string deleting = "L\xF6sche " + gameDir + "\\";
  EXPECT_EQ(Log(0, 7), (Names{"Deinstalliere VT2 Qorvane...", deleting + "..\\victim.txt" + skipped,
                              deleting + absolute + skipped, deleting + "C:\\victim.txt" + skipped,
                              "Wiederherstellen der Original-Dateien...",
                              "..\\stolen.txt" + skipped, "Fertig.", ""}));
  EXPECT_EQ(backend.Boxes().size(), 1u);  // the confirmation only
}

TEST_F(FrontendUninstall, LongManifestFillsLogUpToLastSlotAndStillFinishes) {
  std::vector<std::string> manifest = {"0"};
  for (int i = 1; i <= 1102; ++i) manifest.push_back("f" + std::to_string(i) + ".dat");
  WriteManifest(manifest);
  WriteRecord({game.str()});
  Uninstall(true);
  EXPECT_EQ(Log(1102, 1103),
            (Names{Deleting("f1102.dat"), "Wiederherstellen der Original-Dateien..."}));
  EXPECT_EQ(form->Memo2.Lines.Count(), 1104);
  EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
  EXPECT_TRUE(form->Button10.Visible);
}

TEST_F(FrontendUninstall, EmptyGameFolderInRecordTouchesNothing) {
  Put("qorbackup/b.txt", "original b");
  WriteRecord({"", "b.txt"});
  Uninstall(true);
  EXPECT_EQ(FileText(GameFile("b.txt")), "add-on b");
  EXPECT_EQ(FileText(GameFile("Data/new.dat")), "add-on new");
  EXPECT_EQ(FileText(GameFile("qorbackup/b.txt")), "original b");
  EXPECT_EQ(form->Memo2.Lines[6], "Fertig.");
}

TEST_F(FrontendUninstall, FailedRestoreShowsErrorKeepsRecordAndOffersOk) {
  // A write-protected game file is not deleted, and its original cannot be put back over it.
  fs::permissions(GameFile("b.txt"), fs::perms::owner_write, fs::perm_options::remove);
  Uninstall(true);
  const std::string target = game.str() + "\\b.txt";
  ASSERT_EQ(backend.Boxes().size(), 2u);
  EXPECT_EQ(backend.Boxes()[1].kind, BoxKind::Error);
  EXPECT_EQ(backend.Boxes()[1].title, "vt2_qor");
  EXPECT_NE(backend.Boxes()[1].text.find("kann nicht erstellt werden"), std::string::npos)
      << backend.Boxes()[1].text;
  EXPECT_NE(backend.Boxes()[1].text.find("b.txt"), std::string::npos);

  EXPECT_EQ(FileText(GameFile("Data/Maps/a.dat")), "original a");  // restored before the failure
  EXPECT_EQ(FileText(GameFile("qorbackup/b.txt")), "original b");
  EXPECT_TRUE(fs::exists(InstallerFile("vt2qor.ini")));
  EXPECT_EQ(form->Memo2.Lines[5], "");  // no "Fertig."
  EXPECT_EQ(VisibleControls(), (Names{"Image1", "Memo2", "Button10"}));

  // The way back: OK returns to the main screen, which still offers the uninstallation.
  Click(form->Button10);
  EXPECT_TRUE(form->Button3.Enabled);
  EXPECT_FALSE(form->Button1.Enabled);
}

}  // namespace
}  // namespace frontend_test
