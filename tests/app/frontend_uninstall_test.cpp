// The uninstallation on real folders: confirmation, its checks, the choice of what it follows
// (the run journal, or the record of an installation that kept none, or a record that does not
// fit its game folder), the run that deletes the add-on's files and moves the kept originals
// back, and its ends after a failure.
#include <gtest/gtest.h>

#include <functional>

#include "app/RunJournal.h"
#include "platform/os/Os.h"
#include "tests/app/frontend_fixture.h"

namespace frontend_test {
namespace {

namespace fs = std::filesystem;
using ui::BoxKind;
using ui::BoxRecord;
using Names = std::vector<std::string>;
using app::JournalKind;

const char* const kConfirmTitle = "Best\xE4tigen";
const char* const kConfirmText = "Soll VT2 Qorvane wirklich deinstalliert werden?";
const char* const kInstallerId = "00112233445566778899AABBCCDDEEFF";
const std::string kDoesNotFit =
    "Die Datei vt2qor.ini passt nicht zu dem Spielverzeichnis, das in ihr steht: Dort gibt es "
    "keine Sicherung dieser Installation.\n\rEs wurde nichts gel\xF6scht. Wurde das "
    "Spielverzeichnis verschoben, umbenannt oder ersetzt, so w\xE4hle im n\xE4"
    "chsten Fenster die vt2.exe des Spielverzeichnisses aus, in das VT2 Qorvane installiert "
    "wurde.";
const std::string kIncompleteBox =
    "Die Deinstallation ist unvollst\xE4ndig: Nicht alle Dateien konnten gel\xF6scht oder "
    "wiederhergestellt werden.\n\rWelche es sind, steht im Protokoll.";
const std::string kIncompleteLine =
    "Deinstallation unvollst\xE4ndig! Nicht alle Dateien konnten gel\xF6scht oder "
    "wiederhergestellt werden.";

// Fails the n-th operation of a kind on a path that ends as given.
class FailOn : public plat::FaultHook {
 public:
  FailOn(plat::Operation operation, std::string pathEnd, int n, plat::ErrorCode code)
      : operation_(operation), pathEnd_(std::move(pathEnd)), n_(n), code_(code) {
    plat::SetFaultHook(this);
  }
  ~FailOn() override { plat::SetFaultHook(nullptr); }
  plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
    if (operation != operation_ || !path.ends_with(pathEnd_)) return plat::kOk;
    return ++seen_ == n_ ? code_ : plat::kOk;
  }

 private:
  plat::Operation operation_;
  std::string pathEnd_;
  int n_;
  plat::ErrorCode code_;
  int seen_ = 0;
};

class FrontendUninstall : public FrontendTest {
 protected:
  // An installed add-on: Data\Maps\a.dat and b.txt replaced originals (kept in the backup
  // tree and recorded), Data\new.dat was new; the journal tells it all.
  void SetUp() override {
    WriteManifest({"1000", "Data\\Maps\\a.dat", "Data\\new.dat", "b.txt"});
    WriteRecord({game.str(), "Data\\Maps\\a.dat", "b.txt"});
    testing_support::WriteAll(InstallerFile("vt2qor.id"), std::string(kInstallerId) + "\r\n");
    Put("Data/Maps/a.dat", "add-on a");
    Put("Data/new.dat", "add-on new");
    Put("b.txt", "add-on b");
    Put("qorbackup/Data/Maps/a.dat", "original a");
    Put("qorbackup/b.txt", "original b");
    WriteJournal(kInstallerId, {{JournalKind::Moved, "Data\\Maps\\a.dat"},
                                {JournalKind::New, "Data\\new.dat"},
                                {JournalKind::Moved, "b.txt"}});
  }
  // The installed add-on again, in an emptied game folder, for the next case of a table.
  void InstallAfresh() {
    form.reset();
    fs::remove_all(GameFile(""));
    fs::create_directories(GameFile(""));
    SetUp();
  }
  void Put(const std::string& rel, const std::string& text) {
    fs::create_directories(GameFile(rel).parent_path());
    testing_support::WriteAll(GameFile(rel), text);
  }
  void WriteJournal(const std::string& installerId, const std::vector<app::JournalEntry>& entries) {
    std::string text = app::JournalLine({JournalKind::Installer, installerId}) + "\r\n";
    for (const app::JournalEntry& entry : entries) text += app::JournalLine(entry) + "\r\n";
    fs::create_directories(GameFile("qorbackup"));
    testing_support::WriteAll(GameFile("qorbackup/vt2qor.jnl"), text);
  }
  void MakeReadOnly(const std::string& rel) {
    fs::permissions(GameFile(rel), fs::perms::owner_write, fs::perm_options::remove);
  }
  bool ReadOnly(const std::string& rel) const {
    return (fs::status(GameFile(rel)).permissions() & fs::perms::owner_write) == fs::perms::none;
  }
  // Starts the window, clicks "VT2 Qorvane deinstallieren" and answers the confirmation.
  void Uninstall(bool yes) {
    if (!form) Start();
    backend.AnswerConfirm(yes);
    Click(form->Button3);
  }
  // The uninstallation offered again after OK, as after an error, in a new window.
  void UninstallAgain() {
    form.reset();
    backend.TakeBoxes();
    Uninstall(true);
  }
  std::vector<std::string> Log(int from, int to) const {
    std::vector<std::string> lines;
    for (int slot = from; slot <= to; ++slot) lines.push_back(form->Memo2.Lines[slot]);
    return lines;
  }
  std::string Deleting(const std::string& rel) const {
    return "L\xF6sche " + game.str() + "\\" + rel;
  }
  void ExpectUninstalled() {
    EXPECT_EQ(FileText(GameFile("Data/Maps/a.dat")), "original a");
    EXPECT_EQ(FileText(GameFile("b.txt")), "original b");
    EXPECT_FALSE(fs::exists(GameFile("Data/new.dat")));
    EXPECT_FALSE(fs::exists(GameFile("qorbackup")));
    EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
  }
};

TEST_F(FrontendUninstall, RestoresOriginalsDeletesAddOnFilesAndTidiesUp) {
  Uninstall(true);
  EXPECT_EQ(backend.Boxes(),
            (std::vector<BoxRecord>{{BoxKind::Confirm, kConfirmTitle, kConfirmText}}));
  ExpectUninstalled();
  EXPECT_TRUE(fs::exists(GameFile("Data/Maps")));  // the game's own folders stay
  EXPECT_TRUE(fs::exists(InstallerFile("files.qor")));
  EXPECT_TRUE(fs::exists(InstallerFile("vt2qor.id")));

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

TEST_F(FrontendUninstall, OnlyWhatTheJournalAnnouncesIsUndone) {
  // An installation stopped after announcing b.txt but before moving it, and before reaching
  // c.txt at all: both originals are the game's and stay; the manifest names them all.
  WriteManifest({"1000", "Data\\Maps\\a.dat", "Data\\new.dat", "b.txt", "c.txt"});
  fs::remove(GameFile("qorbackup/b.txt"));
  Put("b.txt", "original b");
  Put("c.txt", "original c");
  // A game folder the installation made for a new file, and one it made that the player has
  // used since.
  WriteJournal(kInstallerId, {{JournalKind::Moved, "Data\\Maps\\a.dat"},
                              {JournalKind::Folder, "Docs"},
                              {JournalKind::Folder, "Docs\\Add"},
                              {JournalKind::New, "Docs\\Add\\readme.txt"},
                              {JournalKind::Folder, "Saves"},
                              {JournalKind::New, "Data\\new.dat"},
                              {JournalKind::Moved, "b.txt"}});
  Put("Docs/Add/readme.txt", "add-on readme");
  Put("Saves/slot1.sav", "the player's");

  Uninstall(true);

  EXPECT_EQ(backend.Boxes().size(), 1u);
  EXPECT_EQ(FileText(GameFile("Data/Maps/a.dat")), "original a");
  EXPECT_EQ(FileText(GameFile("b.txt")), "original b");
  EXPECT_EQ(FileText(GameFile("c.txt")), "original c");
  EXPECT_FALSE(fs::exists(GameFile("Data/new.dat")));
  EXPECT_FALSE(fs::exists(GameFile("Docs")));
  EXPECT_EQ(FileText(GameFile("Saves/slot1.sav")), "the player's");
  EXPECT_FALSE(fs::exists(GameFile("qorbackup")));
  EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
  EXPECT_EQ(form->Memo2.Lines[6], "Fertig.");
}

TEST_F(FrontendUninstall, BackupFolderHoldingForeignFileStays) {
  Put("qorbackup/Data/Maps/mine.txt", "put there by hand");
  Uninstall(true);
  EXPECT_EQ(FileText(GameFile("Data/Maps/a.dat")), "original a");
  EXPECT_EQ(FileText(GameFile("qorbackup/Data/Maps/mine.txt")), "put there by hand");
  EXPECT_FALSE(fs::exists(GameFile("qorbackup/Data/Maps/a.dat")));
  EXPECT_FALSE(fs::exists(GameFile("qorbackup/b.txt")));
  EXPECT_FALSE(fs::exists(GameFile("qorbackup/vt2qor.jnl")));
  EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
}

TEST_F(FrontendUninstall, ARecordOfNothingMovedEndsWithoutTouchingTheGame) {
  // The add-on replaced nothing, or its installation stopped before its journal was made: the
  // record has one line, an empty backup folder may be left.
  const struct {
    const char* label;
    const char* foreignFile;  // left in the backup folder by hand, or nullptr
    bool emptyJournal;        // a journal cut short as it was made, without its first line
  } cases[] = {{"empty", nullptr, false},
               {"holding a file", "qorbackup/mine.txt", false},
               {"journal without its first line", nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    form.reset();
    fs::remove_all(GameFile("qorbackup"));
    fs::create_directory(GameFile("qorbackup"));
    if (c.foreignFile != nullptr) Put(c.foreignFile, "put there by hand");
    if (c.emptyJournal) Put("qorbackup/vt2qor.jnl", "I 00112233");
    WriteRecord({game.str()});
    Uninstall(true);
    EXPECT_EQ(fs::exists(GameFile("qorbackup")), c.foreignFile != nullptr);
    EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
    EXPECT_EQ(FileText(GameFile("b.txt")), "add-on b");
    EXPECT_EQ(FileText(GameFile("Data/new.dat")), "add-on new");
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
    EXPECT_TRUE(fs::exists(GameFile("qorbackup/vt2qor.jnl")));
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
                              "..\\stolen.txt" + skipped, kIncompleteLine, ""}));
  // A run that skips a line is incomplete: it says so in a box, and the console mode exits 2.
  EXPECT_EQ(backend.Boxes().size(), 2u);
  EXPECT_EQ(backend.Boxes().back(), (BoxRecord{BoxKind::Message, "vt2_qor", kIncompleteBox}));
  EXPECT_EQ(form->LastRun, app::RunOutcome::Incomplete);
}

TEST_F(FrontendUninstall, LongManifestRunsPastTheLogsSlotsAndEndsWithItsClosingLine) {
  std::vector<std::string> manifest = {"0"};
  for (int i = 1; i <= 1102; ++i) manifest.push_back("f" + std::to_string(i) + ".dat");
  WriteManifest(manifest);
  WriteRecord({game.str()});
  fs::remove(GameFile("qorbackup/vt2qor.jnl"));
  Uninstall(true);
  EXPECT_EQ(Log(1102, 1104),
            (Names{Deleting("f1102.dat"), "Wiederherstellen der Original-Dateien...", "Fertig."}));
  EXPECT_EQ(form->Memo2.Lines.Count(), 1105);
  EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
  EXPECT_TRUE(form->Button10.Visible);
}

// A record that lists moved files is followed only where its game folder shows the
// installation: a journal, or (for an installation that kept none) a backup tree; and a record
// whose first line names no game folder names none to follow. Anywhere else nothing is
// deleted, the message says why, and the file-open dialog offers to choose the game folder.
TEST_F(FrontendUninstall, ARecordThatDoesNotFitItsGameFolderIsNotFollowed) {
  const struct {
    const char* label;
    std::function<void()> arrange;
  } cases[] = {
      // Without the archive nothing tells whether the game's files are the add-on's.
      {"game folder without backup tree", [this] { fs::remove_all(GameFile("qorbackup")); }},
      {"empty game folder in the record",
       [this] {
         WriteRecord({"", "b.txt"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallAfresh();
    c.arrange();
    const std::vector<std::uint8_t> record = testing_support::ReadAll(InstallerFile("vt2qor.ini"));
    backend.TakeBoxes();

    Uninstall(true);

    EXPECT_EQ(backend.TakeBoxes(),
              (std::vector<BoxRecord>{{BoxKind::Confirm, kConfirmTitle, kConfirmText},
                                      {BoxKind::Message, "vt2_qor", kDoesNotFit},
                                      {BoxKind::OpenDialog, "", ""}}));
    EXPECT_EQ(FileText(GameFile("b.txt")), "add-on b");
    EXPECT_EQ(FileText(GameFile("Data/new.dat")), "add-on new");
    EXPECT_EQ(testing_support::ReadAll(InstallerFile("vt2qor.ini")), record);
    EXPECT_EQ(form->LastRun, app::RunOutcome::NotRun);
    EXPECT_EQ(VisibleControls(),
              (Names{"Image1", "Button1", "Button2", "Button3", "Button4", "Button5", "Button6"}));
  }
}

// An installation by an installer that kept no journal: what the record lists and the backup
// tree still holds is restored. Without the archive to tell the add-on's files, the other
// manifest files stay, the log names them and the run is incomplete; a last record line cut
// short names nothing.
TEST_F(FrontendUninstall, ARecordWithoutJournalRestoresWhatItsBackupsHold) {
  fs::remove(GameFile("qorbackup/vt2qor.jnl"));
  testing_support::WriteAll(InstallerFile("vt2qor.ini"),
                            game.str() + "\r\nData\\Maps\\a.dat\r\nb.txt\r\nData\\ne");
  MakeReadOnly("b.txt");  // the member's attribute: the add-on's file is deleted all the same

  Uninstall(true);

  EXPECT_EQ(backend.Boxes().size(), 2u);
  EXPECT_EQ(FileText(GameFile("Data/Maps/a.dat")), "original a");
  EXPECT_EQ(FileText(GameFile("b.txt")), "original b");
  EXPECT_EQ(FileText(GameFile("Data/new.dat")), "add-on new");
  EXPECT_FALSE(fs::exists(GameFile("qorbackup")));
  EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
  EXPECT_EQ(form->Memo2.Lines[5], "Nicht gel\xF6scht, nicht die Datei von VT2 Qorvane: " +
                                      game.str() + "\\Data\\new.dat");
  EXPECT_EQ(form->Memo2.Lines[6], kIncompleteLine);
}

// A move between file systems cut short leaves a copy under its name + ".qormove". While the
// file it copies is still there, the copy goes; where the copy is all that is left of the
// original, the move is completed, and the original comes back.
TEST_F(FrontendUninstall, AMoveBetweenFileSystemsCutShortKeepsTheOnlyCopy) {
  const struct {
    const char* label;
    std::function<void()> arrange;
  } cases[] = {
      {"backing up, the source still there",
       [this] {
         fs::remove(GameFile("qorbackup/b.txt"));
         Put("b.txt", "original b");
         Put("qorbackup/b.txt.qormove", "origi");
       }},
      {"backing up, the source gone",
       [this] {
         fs::rename(GameFile("qorbackup/b.txt"), GameFile("qorbackup/b.txt.qormove"));
         fs::remove(GameFile("b.txt"));
       }},
      {"restoring, the backup still there", [this] { Put("b.txt.qormove", "origin"); }},
      {"restoring, the backup gone",
       [this] { fs::rename(GameFile("qorbackup/b.txt"), GameFile("b.txt.qormove")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallAfresh();
    c.arrange();
    backend.TakeBoxes();
    Uninstall(true);
    EXPECT_EQ(backend.TakeBoxes().size(), 1u);
    ExpectUninstalled();
    EXPECT_FALSE(fs::exists(GameFile("b.txt.qormove")));
  }
}

TEST_F(FrontendUninstall, AReadOnlyAddOnFileIsDeletedAndItsOriginalsAttributesComeBack) {
  MakeReadOnly("b.txt");
  MakeReadOnly("qorbackup/b.txt");
  Uninstall(true);
  EXPECT_EQ(backend.Boxes().size(), 1u);
  ExpectUninstalled();
  EXPECT_TRUE(ReadOnly("b.txt"));
  EXPECT_FALSE(ReadOnly("Data/Maps/a.dat"));
}

TEST_F(FrontendUninstall, AMissingBackupCopyLeavesTheGamesFileAndRestoresTheRest) {
  // Removed by hand: nothing tells any more whether the game's file is the original.
  fs::remove(GameFile("qorbackup/b.txt"));
  Uninstall(true);
  EXPECT_EQ(backend.Boxes().size(), 1u);
  EXPECT_EQ(FileText(GameFile("b.txt")), "add-on b");
  EXPECT_EQ(FileText(GameFile("Data/Maps/a.dat")), "original a");
  EXPECT_FALSE(fs::exists(GameFile("Data/new.dat")));
  EXPECT_FALSE(fs::exists(GameFile("qorbackup")));
  EXPECT_FALSE(fs::exists(InstallerFile("vt2qor.ini")));
}

// A failure ends the run where it stands with the error box; the record and the journal stay,
// the OK button leads back, and the uninstallation run again finishes the job.
TEST_F(FrontendUninstall, AFailedRunShowsTheErrorAndRunAgainFinishes) {
  MakeReadOnly("qorbackup/b.txt");
  const Names progressScreen = {"Image1", "Memo2", "Button10"};
  const Names mainScreen = {"Image1",  "Button1", "Button2", "Button3",
                            "Button4", "Button5", "Button6"};
  const struct {
    const char* label;
    plat::Operation operation;
    const char* path;
    plat::ErrorCode code;
    std::string text;
    Names screen;  // the run's progress screen, or the main screen for a failure before it
  } cases[] = {
      {"a read-only backup whose target cannot be deleted", plat::Operation::Delete, "b.txt",
       plat::kAccessDenied, "Dateizugriff verweigert.", progressScreen},
      {"the journal cannot be read", plat::Operation::Read, "vt2qor.jnl", 1117, "I/O-Fehler 1117.",
       mainScreen},
      {"the manifest cannot be read", plat::Operation::Read, "files.qor", 1117, "I/O-Fehler 1117.",
       mainScreen},
      {"the second original cannot be moved back", plat::Operation::Move, "b.txt",
       plat::kAccessDenied, "Cannot move file " + game.str() + "\\qorbackup\\b.txt.",
       progressScreen},
      {"a full disk as the record is cut", plat::Operation::Truncate, "vt2qor.ini", plat::kDiskFull,
       "Kapazit\xE4t der Diskette/Festplatte ersch\xF6pft.", progressScreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    MakeReadOnly("qorbackup/b.txt");
    form.reset();
    {
      FailOn fail(c.operation, c.path, 1, c.code);
      Uninstall(true);
    }
    const std::vector<BoxRecord> boxes = backend.TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], (BoxRecord{BoxKind::Error, "vt2_qor", c.text}));
    EXPECT_TRUE(fs::exists(InstallerFile("vt2qor.ini")));
    EXPECT_TRUE(fs::exists(GameFile("qorbackup/vt2qor.jnl")));
    EXPECT_NE(form->Memo2.Lines[5], "Fertig.");
    EXPECT_EQ(VisibleControls(), c.screen);
    if (form->Button10.Visible) Click(form->Button10);
    EXPECT_TRUE(form->Button3.Enabled);

    UninstallAgain();
    EXPECT_EQ(backend.TakeBoxes().size(), 1u);
    ExpectUninstalled();
    EXPECT_TRUE(ReadOnly("b.txt"));
  }
}

}  // namespace
}  // namespace frontend_test
