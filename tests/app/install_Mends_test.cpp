// Where the installation run protects the player's files: lines that would leave the game
// folder, backups that are already there, failures that must not pass as success, and a run
// that ends early.
#include <string>
#include <vector>

#include "platform/msg/Msg.h"
#include "platform/os/Os.h"
#include "tests/app/install_Kit.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using testing_support::StoredMember;

const std::string kSkipped =
    "... \xDC"
    "bersprungen: ung\xFCltiger Pfad!";
const std::string kFailed = "... Fehler!";
const std::string kIncomplete =
    "Installation unvollst\xE4ndig! Nicht alle Dateien konnten entpackt werden.";

// Files this process has open.
int OpenFiles() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

using InstallGuards = InstallTest;

TEST_F(InstallGuards, LinesThatLeaveTheGameFolderAreLoggedAndSkipped) {
  const fs::path outside = temp_.path() / "outside.dat";
  testing_support::WriteAll(outside, "not the game's");
  const std::vector<std::string> escaping = {
      "..\\outside.dat",
      "Data\\..\\..\\outside.dat",
      WindowsForm(outside),
      "C:\\outside.dat",
  };
  std::vector<std::string> lines = escaping;
  lines.push_back("good.dat");
  WriteManifest(Manifest("1000", lines));
  WriteArchive({StoredMember("../outside.dat", "overwritten"),
                StoredMember("Data/../../outside.dat", "overwritten"),
                StoredMember("good.dat", "add-on")});
  const Tree before = Snapshot(temp_.path());

  StartInstall();

  EXPECT_EQ(ReadAll(outside), Bytes("not the game's"));
  for (std::size_t i = 0; i < escaping.size(); ++i)
    EXPECT_EQ(LogSlot(static_cast<int>(i + 1)), "Entpacke " + escaping[i] + kSkipped);
  EXPECT_EQ(ReadAll(gameDir() / "good.dat"), Bytes("add-on"));
  EXPECT_EQ(RecordLines(), std::vector<std::string>{WindowsForm(gameDir())});
  EXPECT_EQ(LogSlot(static_cast<int>(lines.size() + 1)), kIncomplete);

  ClickOk();
  Uninstall(/*complete=*/false);  // the uninstallation skips the same lines
  EXPECT_EQ(Snapshot(temp_.path()), before);
}

// A line that names no file ("", ".") would name the game folder itself: moved, the game folder
// would go into its own backup tree; as an empty pattern, every member would be extracted over
// originals not yet backed up. Such a line is logged and passed over.
TEST_F(InstallGuards, ALineNamingNoFileIsPassedOver) {
  PutGameFile("a.dat", "original a");
  const std::vector<std::string> lines = {"", ".", ".\\", "a.dat"};
  WriteManifest(Manifest("1000", lines));
  WriteArchive({StoredMember("a.dat", "add-on a"), StoredMember("b.dat", "add-on b")});
  const Tree before = Snapshot(gameDir());

  StartInstall();

  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Backups(), (Tree{{"a.dat", {Bytes("original a"), false}}}));
  EXPECT_EQ(ReadAll(gameDir() / "a.dat"), Bytes("add-on a"));
  EXPECT_FALSE(fs::exists(gameDir() / "b.dat"));
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{WindowsForm(gameDir()), "a.dat"}));
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(LogSlot(static_cast<int>(i + 1)), "Entpacke " + lines[i] + "...");
  EXPECT_EQ(LogSlot(static_cast<int>(lines.size() + 1)), "Installation beendet.");

  ClickOk();
  Uninstall();
  EXPECT_EQ(Snapshot(gameDir()), before);
}

// A line the engine would read as a pattern ('*', '?'), one it would cut short (NUL), one with a
// character Windows refuses in a name, one that names a folder, and one inside the backup tree:
// none reaches the backup step or the engine, each is marked in its slot, and the run is called
// incomplete.
TEST_F(InstallGuards, InvalidLinesReachNeitherTheBackupNorTheEngine) {
  PutGameFile("a.dat", "original a");
  PutGameFile("b.dat", "original b");
  PutGameFile("Data/c.dat", "original c");
  const std::vector<std::string> invalid = {
      "*.dat", "?.dat",  std::string("\0a.dat", 6), "a.dat\x01",  "b<.dat",
      "Data",  "Data\\", "qorbackup\\b.dat",        "vt2qor.jnl",
  };
  std::vector<std::string> lines = invalid;
  lines.push_back("good.dat");
  WriteManifest(Manifest("1000", lines));
  WriteArchive({StoredMember("a.dat", "add-on a"), StoredMember("b.dat", "add-on b"),
                StoredMember("Data/c.dat", "add-on c"), StoredMember("qorbackup/b.dat", "add-on"),
                StoredMember("vt2qor.jnl", "add-on"), StoredMember("good.dat", "add-on good")});
  const Tree before = Snapshot(gameDir());

  StartInstall();

  EXPECT_TRUE(Boxes().empty());
  for (std::size_t i = 0; i < invalid.size(); ++i)
    EXPECT_EQ(LogSlot(static_cast<int>(i + 1)), "Entpacke " + invalid[i] + kSkipped) << i;
  EXPECT_EQ(LogSlot(static_cast<int>(lines.size())), "Entpacke good.dat...");
  EXPECT_EQ(LogSlot(static_cast<int>(lines.size() + 1)), kIncomplete);
  Tree installed = before;
  installed["good.dat"] = {Bytes("add-on good"), false};
  Tree after = Snapshot(gameDir());
  after.erase("qorbackup/vt2qor.jnl");
  EXPECT_EQ(after, installed) << "nothing else changed";
  EXPECT_EQ(Backups(), Tree{});
  EXPECT_EQ(RecordLines(), std::vector<std::string>{WindowsForm(gameDir())});

  ClickOk();
  Uninstall(/*complete=*/false);  // the uninstallation skips the same lines
  EXPECT_EQ(Snapshot(gameDir()), before);
}

// A full disk stops the run with its own text in the error box, whether the install record,
// the journal or an add-on file finds no room; every original stays restorable.
TEST_F(InstallGuards, AFullDiskIsNamedAndLosesNoOriginal) {
  const std::string diskFull = "Kapazit\xE4t der Diskette/Festplatte ersch\xF6pft.";
  const struct {
    const char* what;
    const char* fileEnd;  // the file whose n-th write finds the disk full
    int n;
  } cases[] = {
      {"the record's moved files", "vt2qor.ini", 2},
      {"the journal's intents", "vt2qor.jnl", 2},
      {"an add-on file", "b.dat", 1},  // written in place: its original is in the backup
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestartProgram();
    for (const char* name : {"a.dat", "b.dat"}) PutGameFile(name, std::string("original ") + name);
    WriteManifest(Manifest("0", {"a.dat", "b.dat", "new.dat"}));
    WriteArchive({StoredMember("a.dat", "add-on a"), StoredMember("b.dat", "add-on b"),
                  StoredMember("new.dat", "add-on new")});
    const Tree before = Snapshot(gameDir());
    // The space the disk reports is gone by the time the add-on's files are written.
    struct DiskFills : plat::FaultHook {
      const char* fileEnd;
      int n;
      int seen = 0;
      plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
        if (operation != plat::Operation::Write || !path.ends_with(fileEnd)) return plat::kOk;
        if (++seen != n) return plat::kOk;
        FakeSpace::free = 0;
        return plat::kDiskFull;
      }
    } fills;
    fills.fileEnd = c.fileEnd;
    fills.n = c.n;
    FakeSpace::free = 1000;
    plat::SetFaultHook(&fills);
    StartInstall();
    plat::SetFaultHook(nullptr);

    const std::vector<ui::BoxRecord> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (ui::BoxRecord{ui::BoxKind::Error, "vt2qor", diskFull}));
    EXPECT_TRUE(form().Button10.Visible);
    EXPECT_EQ(ReadAll(gameDir() / "a.dat"),
              Bytes(fs::exists(backupDir() / "a.dat") ? "add-on a" : "original a.dat"));

    FakeSpace::free = 1000;
    ClickOkAndUndoTheCutRun();
    EXPECT_EQ(Snapshot(gameDir()), before);
    EXPECT_FALSE(fs::exists(recordFile()));
  }
}

// The record's last line cut short (the disk filled as it was written): the journal still
// names the file, so its original comes back.
TEST_F(InstallGuards, ARecordWhoseLastLineIsCutShortStillRestoresItsFile) {
  PutGameFile("Data/a.dat", "original a");
  PutGameFile("Data/b.dat", "original b", /*readOnly=*/true);
  WriteManifest(Manifest("1000", {"Data\\a.dat", "Data\\b.dat"}));
  WriteArchive({StoredMember("Data/a.dat", "add-on a"), StoredMember("Data/b.dat", "add-on b")});
  const Tree before = Snapshot(gameDir());
  StartInstall();
  ClickOk();
  fs::resize_file(recordFile(), fs::file_size(recordFile()) - 6);
  EXPECT_EQ(RecordLines().back(), "Data\\b");

  Uninstall();
  EXPECT_EQ(Snapshot(gameDir()), before);
  EXPECT_FALSE(fs::exists(recordFile()));
}

// An installation is never made over another: not while this installer folder's record exists
// (a second window opened before it), nor over a journal another installer folder left.
TEST_F(InstallGuards, AnotherInstallationIsNeverInstalledOver) {
  const std::string alreadyInstalled =
      "VT2 Qorvane ist bereits installiert.\n\rDeinstalliere es zuerst mit dem "
      "Installationsprogramm, mit dem du es installiert hast.";
  PutGameFile("a.dat", "original a");
  WriteManifest(Manifest("1000", {"a.dat"}));
  WriteArchive({StoredMember("a.dat", "add-on a")});
  const struct {
    const char* what;
    const char* file;
  } cases[] = {{"this folder's record", "installer/vt2qor.ini"},
               {"another folder's journal", "game/qorbackup/vt2qor.jnl"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestartProgram();
    form();  // opened before the other run finished: it offers the installation
    fs::create_directories((temp_.path() / c.file).parent_path());
    testing_support::WriteAll(temp_.path() / c.file, "left by the other run\r\n");
    const Tree before = Snapshot(temp_.path());

    StartInstall();

    EXPECT_EQ(Boxes(),
              (std::vector<ui::BoxRecord>{{ui::BoxKind::Message, "vt2qor", alreadyInstalled}}));
    EXPECT_EQ(Snapshot(temp_.path()), before);
    EXPECT_TRUE(form().Button8.Visible) << "the folder screen stays";
    fs::remove(temp_.path() / c.file);
  }
}

// A backup folder that something else left holds files this installer did not put there: taken
// for kept originals, its stale copy would be restored over the game's file. Such a folder is
// never installed over. An empty one is used, and is still there after the uninstallation.
TEST_F(InstallGuards, ABackupFolderLeftBySomethingElseIsNeverTakenForOurs) {
  const std::string foreign =
      "Im Spielverzeichnis gibt es schon einen Ordner qorbackup, der nicht von einer "
      "Installation mit diesem Programm stammt. Damit keine Datei darin verloren geht, wird "
      "nicht installiert.\n\rEs wurde nichts ver\xE4ndert. Verschiebe den Ordner an einen "
      "anderen Ort und beginne die Installation dann noch einmal.";
  PutGameFile("Data/a.dat", "the game's a");
  WriteManifest(Manifest("1000", {"Data\\a.dat", "new.dat"}));
  WriteArchive({StoredMember("Data/a.dat", "add-on a"), StoredMember("new.dat", "add-on new")});
  for (const char* left : {"qorbackup/Data/a.dat", "qorbackup/other.txt", "qorbackup/Empty/"}) {
    SCOPED_TRACE(left);
    RestartProgram();
    fs::remove_all(backupDir());
    if (std::string_view(left).ends_with('/'))
      fs::create_directories(gameDir() / left);
    else
      PutGameFile(left, "stale copy");
    const Tree before = Snapshot(temp_.path());
    StartInstall();
    EXPECT_EQ(Boxes(), (std::vector<ui::BoxRecord>{{ui::BoxKind::Message, "vt2qor", foreign}}));
    EXPECT_EQ(Snapshot(temp_.path()), before);
    EXPECT_TRUE(fs::exists(gameDir() / left));
    EXPECT_EQ(form().LastRun, app::RunOutcome::NotRun);
  }

  fs::remove_all(backupDir());
  fs::create_directory(backupDir());
  RestartProgram();
  const Tree before = Snapshot(gameDir());
  StartInstall();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Backups(), (Tree{{"Data/a.dat", {Bytes("the game's a"), false}}}));
  ClickOk();
  Uninstall();
  EXPECT_EQ(Snapshot(gameDir()), before);
  EXPECT_TRUE(fs::is_directory(backupDir())) << "the empty backup folder that was there stays";
}

TEST_F(InstallGuards, AFailedOrMissingMemberIsMarkedAndTheRunCalledIncomplete) {
  ZipMember badCrc = StoredMember("bad.dat", "damaged");
  badCrc.crc = 0x12345678;
  const struct {
    const char* what;
    std::vector<ZipMember> members;  // the archive's members before good.dat
    bool escapeHeld;
  } cases[] = {
      {"member missing from the archive", {StoredMember("other.dat", "x")}, false},
      {"CRC mismatch", {badCrc}, false},
      {"Escape held", {StoredMember("bad.dat", "aborted")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteManifest(Manifest("1000", {"bad.dat", "good.dat"}));
    std::vector<ZipMember> members = c.members;
    members.push_back(StoredMember("good.dat", "add-on"));
    WriteArchive(members);
    backend_.SetKeyDown(msg::kVkEscape, c.escapeHeld);

    StartInstall();

    EXPECT_EQ(LogSlot(0), "Beginne Installation...");
    EXPECT_EQ(LogSlot(1), "Entpacke bad.dat" + kFailed);
    EXPECT_EQ(LogSlot(3), kIncomplete);
    EXPECT_FALSE(fs::exists(gameDir() / "bad.dat"));
    if (c.escapeHeld) {
      EXPECT_EQ(LogSlot(2), "Entpacke good.dat" + kFailed);
    } else {
      EXPECT_EQ(LogSlot(2), "Entpacke good.dat...");
      EXPECT_EQ(ReadAll(gameDir() / "good.dat"), Bytes("add-on"));
    }
    backend_.SetKeyDown(msg::kVkEscape, false);
    ClickOk();
    Uninstall();
  }
}

// A failed copy of a member never takes the place of a file: the first copy, whole and checked,
// stays when a second copy of the same name fails, and the line counts as installed.
TEST_F(InstallGuards, ASecondCopyThatFailsLeavesTheFirst) {
  ZipMember badCrc = StoredMember("bad.dat", "damaged");
  badCrc.crc = 0x12345678;
  WriteManifest(Manifest("1000", {"bad.dat"}));
  WriteArchive({StoredMember("bad.dat", "sound"), badCrc});

  StartInstall();

  EXPECT_EQ(LogSlot(1), "Entpacke bad.dat...");
  EXPECT_EQ(LogSlot(2), "Installation beendet.");
  EXPECT_EQ(ReadAll(gameDir() / "bad.dat"), Bytes("sound"));
  ClickOk();
  Uninstall();
}

// An error in the middle of the run: the error box, then the run's files closed, a record of
// every file moved so far, and the OK button as the way back.
TEST_F(InstallGuards, AFailedRunClosesItsFilesKeepsItsRecordAndOffersOk) {
  PutGameFile("a.dat", "original a");
  PutGameFile("b.dat", "original b", /*readOnly=*/true);
  WriteManifest(Manifest("1000", {"a.dat", "b.dat"}));
  WriteArchive({StoredMember("a.dat", "A"), StoredMember("b.dat", "B")});
  const Tree before = Snapshot(gameDir());
  form();
  const int openBefore = OpenFiles();

  // The rename of the read-only b.dat fails, and a read-only file is not copied instead.
  plat::FailNth failSecondMove(plat::Operation::Move, 2, plat::kAccessDenied);
  plat::SetFaultHook(&failSecondMove);
  StartInstall();
  plat::SetFaultHook(nullptr);

  const std::vector<ui::BoxRecord> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::Error);
  EXPECT_EQ(boxes[0].text, "Cannot move file " + WindowsForm(gameDir()) + "\\b.dat.");
  EXPECT_EQ(OpenFiles(), openBefore);
  // The record was written ahead of the moves: it names b.dat, whose original stayed in place.
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{WindowsForm(gameDir()), "a.dat", "b.dat"}));
  EXPECT_EQ(ReadAll(gameDir() / "b.dat"), Bytes("original b"));
  EXPECT_EQ(LogSlot(2), "Entpacke b.dat...");
  EXPECT_EQ(LogSlot(3), "Installation abgebrochen!");
  ASSERT_TRUE(form().Button10.Visible);

  ClickOkAndUndoTheCutRun();
  EXPECT_EQ(Snapshot(gameDir()), before);
}

// An installer folder that cannot be written (on a write-protected medium, say) can keep no
// record: the installation is refused before anything changes, and the folder screen stays.
TEST_F(InstallGuards, AnInstallerFolderThatCannotBeWrittenIsRefusedBeforeAnyChange) {
  PutGameFile("a.dat", "original a");
  WriteManifest(Manifest("1000", {"a.dat"}));
  WriteArchive({StoredMember("a.dat", "A")});
  const std::string refused =
      "In das Installationsverzeichnis " + WindowsForm(installerDir()) +
      " kann nicht geschrieben werden. Dort muss die Datei vt2qor.ini angelegt werden, mit der "
      "VT2 Qorvane sp\xE4ter deinstalliert wird.\n\rEs wurde nichts ver\xE4ndert. Kopiere das "
      "Installationsprogramm mit files.qor und vt2qor.zip in ein Verzeichnis, in das du "
      "schreiben darfst, und starte es dort.";
  // What each file the installer folder would take finds on a write-protected medium.
  for (const char* file : {"vt2qor.id", "vt2qor.jnl", "vt2qor.ini"}) {
    SCOPED_TRACE(file);
    ResetFolders(/*withInstallerId=*/std::string_view(file) != "vt2qor.id");
    PutGameFile("a.dat", "original a");
    WriteManifest(Manifest("1000", {"a.dat"}));
    WriteArchive({StoredMember("a.dat", "A")});
    RestartProgram();
    form();
    const Tree before = Snapshot(temp_.path());
    struct ReadOnlyMedium : plat::FaultHook {
      const char* file;
      plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
        return operation == plat::Operation::Open && path.ends_with(file) ? plat::kAccessDenied
                                                                          : plat::kOk;
      }
    } medium;
    medium.file = file;
    plat::SetFaultHook(&medium);
    StartInstall();
    plat::SetFaultHook(nullptr);

    EXPECT_EQ(Boxes(), (std::vector<ui::BoxRecord>{{ui::BoxKind::Message, "vt2qor", refused}}));
    EXPECT_EQ(Snapshot(temp_.path()), before);
    EXPECT_EQ(form().LastRun, app::RunOutcome::NotRun);
    EXPECT_TRUE(form().Button8.Visible) << "the folder screen stays";
  }
}

// An installation by an earlier installer, which kept no journal, as it leaves the folders: the
// originals it met moved into the backup tree and listed in the record, the add-on's files in
// the game folder (one member failed, and wrote nothing). The uninstallation restores what the
// record and the backup tree hold, deletes the files whose size and CRC-32 are their member's,
// with the folders they leave empty, and brings the game folder back as it was. A file the
// player changed since is not the add-on's: it stays, the log names it, the run is incomplete.
TEST_F(InstallGuards, AnEarlierInstallersRecordIsUndoneAsTheArchiveTells) {
  const std::vector<std::pair<std::string, std::string>> addOn = {
      {"Data\\Maps\\a.dat", "add-on a"},
      {"Data\\sound.dat", "add-on sound"},
      {"Docs\\Extra\\readme.txt", "the add-on's readme"},
      {"Data\\new.dat", "a new map"},
      {"Data\\broken.dat", "damaged in the archive"}};
  for (const bool changedByThePlayer : {false, true}) {
    SCOPED_TRACE(changedByThePlayer ? "a file changed since" : "as the installer left it");
    ResetFolders(/*withInstallerId=*/false);
    RestartProgram();
    PutGameFile("Data/Maps/a.dat", "original a");
    PutGameFile("Data/sound.dat", "original sound", /*readOnly=*/true);
    PutGameFile("Data/keep.dat", "the game's");
    std::vector<std::string> lines;
    std::vector<ZipMember> members;
    for (const auto& [line, bytes] : addOn) {
      lines.push_back(line);
      std::string name = line;
      std::replace(name.begin(), name.end(), '\\', '/');
      members.push_back(DeflatedMember(name, bytes));
    }
    members.back().crc = *members.back().crc ^ 1;
    WriteManifest(Manifest("1000", lines));
    WriteArchive(members);
    const Tree before = Snapshot(gameDir());
    const std::set<std::string> folders = Folders(gameDir());

    for (const char* moved : {"Data/Maps/a.dat", "Data/sound.dat"}) {
      fs::create_directories((backupDir() / moved).parent_path());
      fs::rename(gameDir() / moved, backupDir() / moved);
    }
    for (std::size_t i = 0; i + 1 < addOn.size(); ++i) {
      std::string path = addOn[i].first;
      std::replace(path.begin(), path.end(), '\\', '/');
      PutGameFile(path, addOn[i].second);
    }
    if (changedByThePlayer) PutGameFile("Data/new.dat", "the player's own map");
    testing_support::WriteAll(
        recordFile(), Manifest(WindowsForm(gameDir()), {"Data\\Maps\\a.dat", "Data\\sound.dat"}));

    backend_.AnswerConfirm(true);
    ASSERT_TRUE(backend_.ClickControl(form(), form().Button3));
    EXPECT_EQ(Boxes().size(), changedByThePlayer ? 2u : 1u) << "the confirmation, and the box "
                                                               "of an incomplete run";
    EXPECT_EQ(form().LastRun,
              changedByThePlayer ? app::RunOutcome::Incomplete : app::RunOutcome::Complete);
    if (changedByThePlayer) {
      EXPECT_EQ(LogSlot(static_cast<int>(addOn.size()) + 2),
                "Nicht gel\xF6scht, nicht die Datei von VT2 Qorvane: " + WindowsForm(gameDir()) +
                    "\\Data\\new.dat");
    }
    ClickOk();
    Tree expected = before;
    if (changedByThePlayer) expected["Data/new.dat"] = {Bytes("the player's own map"), false};
    EXPECT_EQ(Snapshot(gameDir()), expected);
    EXPECT_EQ(Folders(gameDir()), folders);
    EXPECT_FALSE(fs::exists(recordFile()));
  }
}

}  // namespace
}  // namespace install_test
