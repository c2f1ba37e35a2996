// No original is lost to a power cut, at any moment of an installation or an uninstallation.
// Each run of a small kit is recorded operation by operation (install_PowerCut.h); for every
// moment, every state a strict power cut may leave (only synced bytes and synced folder entries
// survive, each rename since the last sync of its folders kept or undone) is laid out on the
// disk, and the program itself, started afresh, does what its window offers next: the
// uninstallation where there is a record. The game folder must then be exactly as before the
// installation (names with their letter case, bytes, read-only attributes, write times,
// folders), and the installer folder keep no record and no journal.
//
// The kit holds every case the runs treat apart: originals in nested folders, one read-only,
// one named in another case than its line, one replaced a second time through the engine's
// partial file (a second line naming it in another case), new files in new nested folders, a
// member that fails its CRC check over an original, and a sub-folder on another file system
// (a file system in memory mounted by the test where it may mount one), where an original
// moves between file systems and back.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ConsoleMode.h"
#include "app/FileSteps.h"
#include "tests/app/install_Kit.h"
#include "tests/app/install_PowerCut.h"

extern char** environ;

namespace install_test {
namespace {

namespace fs = std::filesystem;
using power_cut::Digest;
using power_cut::DigestOf;
using power_cut::State;
using testing_support::StoredMember;

struct KitFile {
  std::string line;
  std::string original;  // the game's file as it lies on the disk, or empty
  bool originalReadOnly = false;
  std::string addOn;  // empty: no member of its own (a line naming another's file)
  bool addOnReadOnly = false;
  bool broken = false;  // the member fails its CRC check
};
const std::vector<KitFile> kKit = {
    {"Data\\Maps\\a.dat", "Data/Maps/a.dat", false, std::string(2000, 'a') + " add-on map"},
    {"Data\\Maps\\karte276.map", "Data/Maps/KARTE276.MAP", false, "add-on karte"},
    {"Data\\sound.dat", "Data/sound.dat", true, "add-on sound"},
    {"Data\\Maps\\new.dat", "", false, "a new map"},
    {"Docs\\Extra\\readme.txt", "", false, "the add-on's readme", true},
    {"Data\\broken.dat", "Data/broken.dat", false, "damaged in the archive", false, true},
    {"DATA\\MAPS\\A.DAT", "", false, ""},
    {"Other\\x.dat", "Other/x.dat", false, "add-on x on the other disk"},
    {"Other\\Deep\\y.dat", "", false, "add-on y on the other disk"},
};

// The program file, copied into the installer folder, and the file its messages go to: left
// out of every state.
const std::set<std::string> kSkipped = {"installer/vt2_qor", "program.err"};

class PowerCut : public InstallTest {
 protected:
  PowerCut() : InstallTest(/*inMemory=*/true) {}

  void SetUp() override {
    InstallTest::SetUp();
    fs::create_directories(gameDir() / "Other");
    otherFileSystem_ = MountOther();
    for (const KitFile& file : kKit)
      if (!file.original.empty())
        PutGameFile(file.original, "original " + file.original, file.originalReadOnly);
    std::vector<std::string> lines;
    std::vector<ZipMember> members;
    for (const KitFile& file : kKit) {
      lines.push_back(file.line);
      if (file.addOn.empty()) continue;
      std::string name = file.line;
      std::replace(name.begin(), name.end(), '\\', '/');
      ZipMember member =
          file.broken ? StoredMember(name, file.addOn) : DeflatedMember(name, file.addOn);
      if (file.broken) member.crc = *member.crc ^ 1;
      if (file.addOnReadOnly) member.externalAttributes = 0x21;
      members.push_back(std::move(member));
    }
    WriteManifest(Manifest("1000", lines));
    WriteArchive(members);
    fs::copy_file(VT2_PROGRAM, installerDir() / "vt2_qor");
  }

  void TearDown() override {
    if (otherFileSystem_) umount2((gameDir() / "Other").c_str(), MNT_DETACH);
    InstallTest::TearDown();
  }

  // A file system of its own at game/Other: in a mount namespace of the test's own, so that
  // nothing outside the test sees it. False where the test may not mount one: Other is then a
  // folder of the game's file system.
  bool MountOther() {
    static const bool privateMounts =
        unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return privateMounts &&
           mount("vt2test", (gameDir() / "Other").c_str(), "tmpfs", 0, "size=1m") == 0;
  }

  // The program, started afresh, as the player would start it: the uninstallation where there
  // is a record (its window offers it then). Without one it only starts (its window offers
  // nothing to undo) and refuses the command. Whether its exit code is the one expected.
  bool WhatTheProgramOffers() {
    const bool record = fs::exists(recordFile());
    const std::string program = (installerDir() / "vt2_qor").string();
    const std::string errors = (temp_.path() / "program.err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--uninstall"),
                               nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) &&
           WEXITSTATUS(status) == (record ? app::kExitSuccess : app::kExitRefused);
  }

  // Every state a power cut may leave at each moment of the recorded run, each once, laid out
  // and followed by what the program offers; the game folder must come back as `before`.
  // Returns the number of states tried; stops at the first failure.
  // With skippedSyncs, those syncs are taken as never made, and a state that loses something
  // must be found (from step `from` on: the states before are those of the run itself).
  int EveryCut(const power_cut::Recording& run, const Digest& before,
               const std::set<std::size_t>& skippedSyncs = {}, std::size_t from = 0) {
    const bool expectFailure = !skippedSyncs.empty();
    std::set<std::string> tried;
    power_cut::Observer observer(temp_.path(), kSkipped);
    int states = 0;
    for (std::size_t at = from; at <= run.Steps().size(); ++at) {
      for (const State& state : power_cut::CrashStates(run, at, skippedSyncs)) {
        if (!tried.insert(Key(state)).second) continue;
        ++states;
        power_cut::LayOut(temp_.path(), state, kSkipped);
        const bool exitedRight = WhatTheProgramOffers();
        const State after = observer.Take();
        const Digest game = DigestOf(after, "game");
        const bool leftovers =
            fs::exists(recordFile()) || fs::exists(installerDir() / "vt2qor.jnl");
        const bool lost = !exitedRight || !(game == before) || leftovers;
        if (expectFailure) {
          if (lost) return states;
          continue;
        }
        if (lost) {
          ADD_FAILURE() << "power cut before step " << at << " of " << run.Steps().size() << " ("
                        << StepName(run, at) << "):"
                        << (exitedRight ? "" : " the program's exit code was not the expected one")
                        << (leftovers ? " a record or journal was left" : "") << "\n"
                        << power_cut::Difference(before, game) << ProgramMessages();
          return states;
        }
      }
    }
    if (expectFailure) ADD_FAILURE() << "the missing sync was not caught";
    return states;
  }

  std::string ProgramMessages() const {
    const fs::path file = temp_.path() / "program.err";
    if (!fs::exists(file)) return std::string();
    const std::vector<std::uint8_t> bytes = testing_support::ReadAll(file);
    return std::string(bytes.begin(), bytes.end());
  }

  static std::string Key(const State& state) {
    std::string key;
    for (const auto& [path, node] : state)
      key += path +
             (node.folder ? "/"
                          : "=" + std::to_string(std::hash<std::string>{}(*node.bytes)) +
                                (node.readOnly ? "r" : "w") + std::to_string(node.writeTime)) +
             "\n";
    return key;
  }

  // The steps of an operation on a path that ends as given, in order.
  static std::vector<std::size_t> StepsOf(const power_cut::Recording& run,
                                          plat::Operation operation, std::string_view pathEnd) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < run.Steps().size(); ++i)
      if (run.Steps()[i].operation == operation && run.Steps()[i].path.ends_with(pathEnd))
        found.push_back(i);
    return found;
  }

  // A sync planted as missing must be caught by the cuts that follow it.
  void ExpectCaught(const power_cut::Recording& run, const Digest& before,
                    const std::set<std::size_t>& skipped, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(skipped.empty());
    EveryCut(run, before, skipped, *skipped.begin() + 1);
  }

  static std::string StepName(const power_cut::Recording& run, std::size_t at) {
    if (at >= run.Steps().size()) return "after the run";
    return "operation " + std::to_string(static_cast<int>(run.Steps()[at].operation)) + " on " +
           run.Steps()[at].path;
  }

  // A state right after the run: the run's last operation synced all it wrote.
  void ExpectAllOnTheDisk(const power_cut::Recording& run) {
    const std::vector<State> end = power_cut::CrashStates(run, run.Steps().size());
    ASSERT_EQ(end.size(), 1u);
    for (const char* folder : {"game", "installer"}) {
      EXPECT_EQ(DigestOf(end[0], folder), DigestOf(run.Final(), folder))
          << folder << "\n"
          << power_cut::Difference(DigestOf(run.Final(), folder), DigestOf(end[0], folder));
    }
  }

  bool otherFileSystem_ = false;
};

TEST_F(PowerCut, AtAnyMomentOfAnInstallation) {
  RecordProperty("other file system mounted", otherFileSystem_ ? "yes" : "no");
  power_cut::Recording run(temp_.path(), kSkipped);
  StartInstall();
  run.Finish();
  ASSERT_EQ(LogSlot(static_cast<int>(kKit.size()) + 1),
            "Installation unvollst\xE4ndig! Nicht alle Dateien konnten entpackt werden.");
  const Digest before = DigestOf(run.Steps().front().before, "game");
  ExpectAllOnTheDisk(run);
  RecordProperty("operations", static_cast<int>(run.Steps().size()));
  RecordProperty("states", EveryCut(run, before));
  if (HasFailure()) return;

  // Each kind of sync the run relies on, left out in turn, is caught: the folder an original
  // arrived in, the journals and the record of a batch, the copy of an original moved between
  // file systems, and the file systems' sync that makes the run's end durable.
  using Op = plat::Operation;
  const std::vector<std::size_t> arrived = StepsOf(run, Op::SyncFolder, "qorbackup\\Data\\Maps");
  ASSERT_FALSE(arrived.empty());
  ExpectCaught(run, before, {arrived.back()}, "the folder an original arrived in");
  const std::size_t firstMove = StepsOf(run, Op::Move, "a.dat").front();
  std::set<std::size_t> announced;
  for (const char* file : {"qorbackup\\vt2qor.jnl", "installer\\vt2qor.jnl", "vt2qor.ini"}) {
    for (const std::size_t step : StepsOf(run, Op::Flush, file))
      if (step < firstMove) announced.insert(step);
  }
  ExpectCaught(run, before, announced, "the journals and the record of the batch");
  if (otherFileSystem_) {
    ExpectCaught(run, before, {StepsOf(run, Op::Flush, "x.dat.qormove").at(0)},
                 "the copy made on the other file system");
  }
  const std::vector<std::size_t> fileSystems = StepsOf(run, Op::SyncFileSystem, "");
  ASSERT_FALSE(fileSystems.empty());
  const std::vector<State> end = power_cut::CrashStates(
      run, run.Steps().size(), std::set<std::size_t>(fileSystems.begin(), fileSystems.end()));
  EXPECT_NE(DigestOf(end.at(0), "game"), DigestOf(run.Final(), "game"))
      << "without the file systems' sync the run's end is not on the disk";
}

// The same with every batch's folders made durable by syncs of their file systems, as a kit
// whose batches reach many folders has them: the moves' sync, left out, is caught.
TEST_F(PowerCut, AtAnyMomentOfAnInstallationWhoseFoldersAreSyncedByFileSystem) {
  struct SyncByFileSystem {
    std::size_t replaced = app::ChangedFolders::SetFoldersSyncedOneByOne(0);
    ~SyncByFileSystem() { app::ChangedFolders::SetFoldersSyncedOneByOne(replaced); }
  } byFileSystem;
  power_cut::Recording run(temp_.path(), kSkipped);
  StartInstall();
  run.Finish();
  const Digest before = DigestOf(run.Steps().front().before, "game");
  ExpectAllOnTheDisk(run);
  using Op = plat::Operation;
  EXPECT_TRUE(StepsOf(run, Op::SyncFolder, "qorbackup\\Data\\Maps").empty());
  RecordProperty("states", EveryCut(run, before));
  if (HasFailure()) return;

  const std::size_t firstMove = StepsOf(run, Op::Move, "a.dat").front();
  const std::vector<std::size_t> fileSystems = StepsOf(run, Op::SyncFileSystem, "");
  const auto movesSynced = std::find_if(fileSystems.begin(), fileSystems.end(),
                                        [&](std::size_t step) { return step > firstMove; });
  ASSERT_NE(movesSynced, fileSystems.end());
  ExpectCaught(run, before, {*movesSynced}, "the file systems' sync of the moves");
}

TEST_F(PowerCut, AtAnyMomentOfAnUninstallation) {
  power_cut::Observer observer(temp_.path(), kSkipped);
  const Digest before = DigestOf(observer.Take(), "game");
  StartInstall();
  ClickOk();
  power_cut::Recording run(temp_.path(), kSkipped);
  Uninstall();
  run.Finish();
  EXPECT_EQ(DigestOf(run.Final(), "game"), before);
  ExpectAllOnTheDisk(run);
  RecordProperty("operations", static_cast<int>(run.Steps().size()));
  RecordProperty("states", EveryCut(run, before));
  if (HasFailure()) return;

  // The game folder an original comes back to is synced before the backup folder it left: left
  // out, that sync is caught.
  const std::vector<std::size_t> arrived =
      StepsOf(run, plat::Operation::SyncFolder, "game\\Data\\Maps");
  ASSERT_FALSE(arrived.empty());
  ExpectCaught(run, before, {arrived.back()}, "the game folder an original came back to");
}

}  // namespace
}  // namespace install_test
