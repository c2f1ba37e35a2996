// Where the installation run protects the player's files: lines that would leave the game
// folder, backups that are already there, failures that must not pass as success, and a run
// that ends early.
#include <unistd.h>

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
  Uninstall();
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
  EXPECT_EQ(Snapshot(backupDir()), (Tree{{"a.dat", {Bytes("original a"), false}}}));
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

// A second installation over the same game folder from an installer folder without a record:
// the backup holds the true original, the game folder the first installation's file.
TEST_F(InstallGuards, AKeptOriginalIsNeverOverwritten) {
  PutGameFile("qorbackup/Data/a.dat", "true original");
  PutGameFile("Data/a.dat", "first installation's");
  WriteManifest(Manifest("1000", {"Data\\a.dat"}));
  WriteArchive({StoredMember("Data/a.dat", "second installation's")});

  StartInstall();

  EXPECT_EQ(ReadAll(backupDir() / "Data/a.dat"), Bytes("true original"));
  EXPECT_EQ(ReadAll(gameDir() / "Data/a.dat"), Bytes("second installation's"));
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{WindowsForm(gameDir()), "Data\\a.dat"}));
  EXPECT_EQ(LogSlot(2), "Installation beendet.");

  ClickOk();
  Uninstall();
  EXPECT_EQ(ReadAll(gameDir() / "Data/a.dat"), Bytes("true original"));
  EXPECT_FALSE(fs::exists(backupDir()));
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
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{WindowsForm(gameDir()), "a.dat"}));
  EXPECT_EQ(LogSlot(2), "Entpacke b.dat...");
  EXPECT_EQ(LogSlot(3), "Installation abgebrochen!");
  ASSERT_TRUE(form().Button10.Visible);

  ClickOk();
  EXPECT_TRUE(form().Button3.Enabled);
  Uninstall();
  EXPECT_EQ(Snapshot(gameDir()), before);
}

// The record is made before any file is touched: when it cannot be, nothing moves.
TEST_F(InstallGuards, ARecordThatCannotBeCreatedEndsTheRunBeforeAnyFileMoves) {
  PutGameFile("a.dat", "original a");
  WriteManifest(Manifest("1000", {"a.dat"}));
  WriteArchive({StoredMember("a.dat", "A")});
  form();
  testing_support::WriteAll(recordFile(), "left by hand");
  fs::permissions(recordFile(),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const Tree before = Snapshot(gameDir());

  StartInstall();

  const std::vector<ui::BoxRecord> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::Error);
  EXPECT_EQ(boxes[0].text, "Dateizugriff verweigert.");
  EXPECT_EQ(Snapshot(gameDir()), before);
  EXPECT_EQ(LogSlot(1), "Installation abgebrochen!");
  EXPECT_TRUE(form().Button10.Visible);
}

// A run killed at once (nothing flushed, nothing closed) before its n-th move: every original
// already moved is in the record, so an uninstallation can bring each of them back.
TEST_F(InstallGuards, AKilledRunLeavesARecordOfEveryMovedOriginal) {
  const std::vector<std::string> names = {"a.dat", "b.dat", "c.dat"};
  std::vector<ZipMember> members;
  for (const std::string& name : names) members.push_back(StoredMember(name, "add-on " + name));
  for (int killedAt = 1; killedAt <= static_cast<int>(names.size()); ++killedAt) {
    SCOPED_TRACE("killed before move " + std::to_string(killedAt));
    for (const std::string& name : names) PutGameFile(name, "original " + name);
    WriteManifest(Manifest("1000", names));
    WriteArchive(members);

    EXPECT_EXIT(
        {
          plat::FailNth kill(plat::Operation::Move, killedAt, plat::kOk, /*exitInstead=*/true, 99);
          plat::SetFaultHook(&kill);
          StartInstall();
          _exit(0);
        },
        ::testing::ExitedWithCode(99), "");

    std::vector<std::string> moved = {WindowsForm(gameDir())};
    moved.insert(moved.end(), names.begin(), names.begin() + (killedAt - 1));
    EXPECT_EQ(RecordLines(), moved);
    for (int i = 0; i < killedAt - 1; ++i)
      EXPECT_EQ(ReadAll(backupDir() / names[i]), Bytes("original " + names[i]));

    RestartProgram();
    Uninstall();
    for (int i = 0; i < killedAt - 1; ++i)
      EXPECT_EQ(ReadAll(gameDir() / names[i]), Bytes("original " + names[i]));
    EXPECT_FALSE(fs::exists(backupDir()));
    EXPECT_FALSE(fs::exists(recordFile()));
  }
}

}  // namespace
}  // namespace install_test
