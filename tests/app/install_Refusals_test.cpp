// No way in without a way back. An installation whose installer files were damaged, moved or
// left by something else is uninstalled through the console mode (its exit codes and boxes are
// the window's): it never ends with exit code 0 while an add-on file or a stranded original is
// left; where it refuses or ends incomplete, its box names a next step the program offers, and
// that step, taken, brings the game folder back as it was before the installation. Each case
// runs with a kit of new files only and with a kit that replaces originals.
#include <functional>
#include <string>
#include <vector>

#include "app/ConsoleMode.h"
#include "tests/app/install_Kit.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using testing_support::StoredMember;

struct Kit {
  const char* name;
  std::vector<std::pair<std::string, std::string>> originals;  // path on the disk, bytes
  std::vector<std::pair<std::string, std::string>> lines;      // manifest line, member bytes
};
const Kit kKits[] = {
    {"NewFilesOnly",
     {{"Data/keep.dat", "the game's"}},
     {{"Docs\\Extra\\readme.txt", "the add-on's readme"}, {"Data\\new.dat", "a new map"}}},
    {"ReplacingOriginals",
     {{"Data/Maps/a.dat", "original a"}, {"Data/Maps/KARTE.MAP", "original karte"}},
     {{"Data\\Maps\\a.dat", "add-on a"},
      {"Data\\Maps\\karte.map", "add-on karte"},
      {"Docs\\Extra\\readme.txt", "the add-on's readme"}}},
};

// What the player sees of a folder: its files (names with their case, bytes, read-only) and
// its folders.
struct Look {
  Tree files;
  std::set<std::string> folders;
  bool operator==(const Look&) const = default;
};
Look LookAt(const fs::path& folder) {
  return {Snapshot(folder), Folders(folder)};
}

class Refusals : public InstallTest, public ::testing::WithParamInterface<const Kit*> {
 protected:
  void PrepareKit() {
    ResetFolders(/*withInstallerId=*/false);
    for (const auto& [path, bytes] : GetParam()->originals) PutGameFile(path, bytes);
    std::vector<std::string> lines;
    std::vector<ZipMember> members;
    for (const auto& [line, bytes] : GetParam()->lines) {
      lines.push_back(line);
      std::string name = line;
      std::replace(name.begin(), name.end(), '\\', '/');
      members.push_back(DeflatedMember(name, bytes));
    }
    WriteManifest(Manifest("1000", lines));
    WriteArchive(members);
  }

  CommandOutcome Command(const std::vector<std::string>& arguments, const fs::path& installer) {
    return RunCommandLine(arguments, installer);
  }
  CommandOutcome Uninstall(const fs::path& installer) {
    return Command({"--uninstall"}, installer);
  }

  // Whether the game folder came back; says what differs where it did not.
  ::testing::AssertionResult AsBefore(const Look& before, const fs::path& game) {
    const Look now = LookAt(game);
    if (now == before) return ::testing::AssertionSuccess();
    std::string text = "the game folder differs:";
    for (const auto& [name, state] : now.files)
      if (!before.files.contains(name) || !(before.files.at(name) == state)) text += " " + name;
    for (const auto& [name, state] : before.files)
      if (!now.files.contains(name)) text += " -" + name;
    return ::testing::AssertionFailure() << text;
  }

  // A second installer folder of the add-on (files.qor and vt2qor.zip), and an installation
  // from it.
  fs::path InstallFromAnotherInstallerFolder() {
    const fs::path other = temp_.path() / "installer-a";
    fs::remove_all(other);
    fs::create_directories(other);
    for (const char* file : {"files.qor", "vt2qor.zip"})
      fs::copy_file(installerDir() / file, other / file);
    const CommandOutcome installed =
        Command({"--install", (gameDir() / "vt2.exe").string()}, other);
    EXPECT_EQ(installed.exitCode, app::kExitSuccess) << installed.err;
    return other;
  }

  // The uninstallation that follows damage: exit code 0 only with the game folder back; any
  // other end with a box (its text on standard error) and the record kept.
  void ExpectNoFalseSuccess(const CommandOutcome& outcome, const Look& before, const fs::path& game,
                            const fs::path& installer) {
    if (outcome.exitCode == app::kExitSuccess) {
      EXPECT_TRUE(AsBefore(before, game)) << outcome.out << outcome.err;
      EXPECT_FALSE(fs::exists(installer / "vt2qor.ini"));
      return;
    }
    EXPECT_NE(outcome.err, "") << "a refusal or an incomplete run says why in a box";
    EXPECT_TRUE(fs::exists(installer / "vt2qor.ini")) << "the record is kept" << outcome.err;
  }
};

TEST_P(Refusals, AJournalDamagedDeletedOrCutShortStillBringsEveryOriginalBack) {
  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"journal deleted", [this] { fs::remove(journalFile()); }},
      {"journal cut short",
       [this] { fs::resize_file(journalFile(), fs::file_size(journalFile()) / 2); }},
      {"one line of the journal damaged",
       [this] {
         std::vector<std::uint8_t> bytes = ReadAll(journalFile());
         bytes.at(bytes.size() / 2) ^= 0x20;
         testing_support::WriteAll(journalFile(), bytes);
       }},
      {"vt2qor.id missing", [this] { fs::remove(installerDir() / "vt2qor.id"); }},
      // Both journals lost: the record, the backup tree and the archive tell what to undo.
      {"both journals deleted",
       [this] {
         fs::remove(journalFile());
         fs::remove(installerDir() / "vt2qor.jnl");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareKit();
    const Look before = LookAt(gameDir());
    ASSERT_EQ(Command({"--install", (gameDir() / "vt2.exe").string()}, installerDir()).exitCode,
              app::kExitSuccess);
    c.damage();
    const CommandOutcome outcome = Uninstall(installerDir());
    ExpectNoFalseSuccess(outcome, before, gameDir(), installerDir());
    EXPECT_EQ(outcome.exitCode, app::kExitSuccess) << outcome.err;
  }
}

// A game folder moved (or renamed) after the installation: refused, nothing changed; the box
// says to choose its vt2.exe, which the console mode takes from the command line.
TEST_P(Refusals, AGameFolderThatMovedIsChosenAndUninstalledThere) {
  PrepareKit();
  const Look before = LookAt(gameDir());
  ASSERT_EQ(Command({"--install", (gameDir() / "vt2.exe").string()}, installerDir()).exitCode,
            app::kExitSuccess);
  const fs::path moved = temp_.path() / "spiel";
  fs::rename(gameDir(), moved);
  const Look installed = LookAt(moved);

  const CommandOutcome refused = Uninstall(installerDir());
  ExpectNoFalseSuccess(refused, before, moved, installerDir());
  EXPECT_EQ(refused.exitCode, app::kExitRefused);
  EXPECT_NE(refused.err.find("Das Spielverzeichnis " + WindowsForm(gameDir()) +
                             ", in das VT2 Qorvane installiert wurde, gibt es nicht mehr."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(LookAt(moved), installed) << "nothing changed";

  // A folder that holds no installation of this installer folder is not taken.
  fs::create_directories(temp_.path() / "other");
  fs::copy_file(moved / "vt2.exe", temp_.path() / "other" / "vt2.exe");
  const CommandOutcome wrong =
      Command({"--uninstall", (temp_.path() / "other" / "vt2.exe").string()}, installerDir());
  EXPECT_EQ(wrong.exitCode, app::kExitRefused);
  EXPECT_EQ(LookAt(moved), installed);

  const CommandOutcome chosen =
      Command({"--uninstall", (moved / "vt2.exe").string()}, installerDir());
  EXPECT_EQ(chosen.exitCode, app::kExitSuccess) << chosen.err;
  EXPECT_TRUE(AsBefore(before, moved));
  EXPECT_FALSE(fs::exists(recordFile()));
}

// The record of one installer folder, the journal of another (the record copied, say): while
// that other installer folder is there, the box names it, and its uninstallation brings the
// game folder back; this folder's record then finds nothing left and goes. Where it is gone,
// the journal is undone from here.
TEST_P(Refusals, AJournalOfAnotherInstallerFolderIsUndoneThereOrWhereThatIsGone) {
  for (const bool otherStillThere : {true, false}) {
    SCOPED_TRACE(otherStillThere ? "the other installer folder is there" : "it is gone");
    PrepareKit();
    const Look before = LookAt(gameDir());
    const fs::path other = InstallFromAnotherInstallerFolder();
    fs::copy_file(other / "vt2qor.ini", recordFile());
    if (!otherStillThere) fs::remove_all(other);

    const CommandOutcome here = Uninstall(installerDir());
    ExpectNoFalseSuccess(here, before, gameDir(), installerDir());
    if (otherStillThere) {
      EXPECT_EQ(here.exitCode, app::kExitRefused);
      EXPECT_NE(here.err.find("mit dem Installationsprogramm im Verzeichnis " + WindowsForm(other) +
                              " installiert."),
                std::string::npos)
          << here.err;
      const CommandOutcome there = Uninstall(other);
      EXPECT_EQ(there.exitCode, app::kExitSuccess) << there.err;
      EXPECT_TRUE(AsBefore(before, gameDir()));
      const CommandOutcome stale = Uninstall(installerDir());
      EXPECT_EQ(stale.exitCode, app::kExitSuccess) << stale.err;
    } else {
      EXPECT_EQ(here.exitCode, app::kExitSuccess) << here.err;
    }
    EXPECT_TRUE(AsBefore(before, gameDir()));
    EXPECT_FALSE(fs::exists(recordFile()));
  }
}

// An installation whose installer folder lost its record (or is gone) is found by the next
// installation from another installer folder of the add-on, which offers to undo it first.
TEST_P(Refusals, AnInstallationFoundWithoutItsRecordIsUndoneFromAnotherInstallerFolder) {
  PrepareKit();
  const Look before = LookAt(gameDir());
  const fs::path other = InstallFromAnotherInstallerFolder();
  fs::remove_all(other);

  // The installation refuses to go over it (the console mode answers the offer "&Nein"), and
  // the uninstallation with the game folder named undoes it.
  const CommandOutcome install =
      Command({"--install", (gameDir() / "vt2.exe").string()}, installerDir());
  EXPECT_EQ(install.exitCode, app::kExitRefused);
  const CommandOutcome undone =
      Command({"--uninstall", (gameDir() / "vt2.exe").string()}, installerDir());
  EXPECT_EQ(undone.exitCode, app::kExitSuccess) << undone.err;
  EXPECT_TRUE(AsBefore(before, gameDir()));

  // Through the window: "Installation beginnen" offers it, "&Ja" undoes it.
  ASSERT_EQ(Command({"--install", (gameDir() / "vt2.exe").string()}, installerDir()).exitCode,
            app::kExitSuccess);
  fs::remove(recordFile());
  fs::remove(installerDir() / "vt2qor.jnl");
  RestartProgram();
  backend_.AnswerConfirm(true);
  StartInstall();
  const std::vector<ui::BoxRecord> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::Confirm);
  EXPECT_EQ(form().LastRun, app::RunOutcome::Complete);
  EXPECT_TRUE(AsBefore(before, gameDir()));
}

// A backup folder that something else left is never taken for this installer's: the
// installation refuses before any change, its box says to move the folder; with it moved away,
// the add-on installs and uninstalls, and the folder, moved back, is as it was.
TEST_P(Refusals, ABackupFolderLeftBySomethingElseIsNeverTakenForOurs) {
  PrepareKit();
  PutGameFile("qorbackup/Data/Maps/a.dat", "a stale copy");
  const Look before = LookAt(gameDir());
  const CommandOutcome refused =
      Command({"--install", (gameDir() / "vt2.exe").string()}, installerDir());
  EXPECT_EQ(refused.exitCode, app::kExitRefused);
  EXPECT_NE(refused.err.find("Verschiebe den Ordner an einen anderen Ort"), std::string::npos)
      << refused.err;
  EXPECT_TRUE(AsBefore(before, gameDir()));
  EXPECT_FALSE(fs::exists(recordFile()));

  const fs::path aside = temp_.path() / "qorbackup-aside";
  fs::rename(backupDir(), aside);
  EXPECT_EQ(Command({"--install", (gameDir() / "vt2.exe").string()}, installerDir()).exitCode,
            app::kExitSuccess);
  EXPECT_EQ(Uninstall(installerDir()).exitCode, app::kExitSuccess);
  fs::rename(aside, backupDir());
  EXPECT_TRUE(AsBefore(before, gameDir()));
}

INSTANTIATE_TEST_SUITE_P(Kits, Refusals, ::testing::Values(&kKits[0], &kKits[1]),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace install_test
