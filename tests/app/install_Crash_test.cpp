// No original is lost, whatever the moment a run stops. An installation and an uninstallation of
// a small kit (one that replaces originals, one of new files only) are cut short before each of
// their file operations in turn, every one of them:
// the process ended there at once (as a kill or a power cut would end it: nothing flushed,
// nothing closed), or the operation failing as on a full disk. Each cut run is a child process
// of its own. Then a new window, in another process than the cut run, is used as a player would
// use it next (the uninstallation when a record exists, else nothing), and the game folder must
// be exactly as before the installation: its files' names, contents, read-only attributes and
// write times, and its folders; nothing outside the game and installer folders may have
// changed. (That window is the test's own process: a forked child would start from the same
// state, and each fork costs more than the run under the sanitizers.) A run whose sync fails
// must not end as if it had succeeded. What a power cut leaves beyond a kill, the power-cut
// simulation (install_PowerCut_test.cpp) covers.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os/Os.h"
#include "tests/app/install_Kit.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using testing_support::StoredMember;

constexpr int kKilled = 99;
constexpr int kWrongOutcome = 7;

// Counts every operation of the OS layer, and ends the process at the n-th (Kill) or makes it
// fail with the disk-full error (Fail).
class CutAt : public plat::FaultHook {
 public:
  enum class How { Count, Kill, Fail };
  CutAt(How how, int n) : how_(how), n_(n) { plat::SetFaultHook(this); }
  ~CutAt() override { plat::SetFaultHook(nullptr); }
  plat::ErrorCode Before(plat::Operation operation, std::string_view) override {
    if (++seen_ != n_ || how_ == How::Count) return plat::kOk;
    if (how_ == How::Kill) _exit(kKilled);
    failedSync_ = operation == plat::Operation::Flush || operation == plat::Operation::SyncFolder ||
                  operation == plat::Operation::SyncFileSystem;
    return plat::kDiskFull;
  }
  int Seen() const { return seen_; }
  // Whether the operation made to fail was one that makes something durable.
  bool FailedSync() const { return failedSync_; }

 private:
  How how_;
  int n_;
  int seen_ = 0;
  bool failedSync_ = false;
};

// Runs body in a child process; its exit code (128 + the signal when a signal ended it).
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the player would notice of a folder: each file (its name as the disk has it, letter case
// included) with a hash of its bytes, its size, read-only attribute and write time, and each
// folder.
struct Item {
  std::size_t contentHash = 0;
  std::int64_t size = 0;
  bool readOnly = false;
  std::int64_t writeTime = 0;  // ns
  bool operator==(const Item&) const = default;
};
using Digest = std::map<std::string, Item>;

// A file's contents are hashed again only when its inode, size or change time differs from the
// last time (every write changes the change time): the game's large vt2.exe is read once.
std::size_t ContentHash(const fs::path& file, const struct stat& st) {
  using Key = std::tuple<std::string, ino_t, off_t, std::int64_t>;
  static std::map<Key, std::size_t> known;
  const Key key{file.string(), st.st_ino, st.st_size,
                st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
  if (const auto found = known.find(key); found != known.end()) return found->second;
  static std::vector<char> block(1 << 20);
  std::ifstream in(file, std::ios::binary);
  std::size_t hash = 0;
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const std::string_view piece(block.data(), static_cast<std::size_t>(in.gcount()));
    hash = hash * 1000003u ^ std::hash<std::string_view>{}(piece);
  }
  return known[key] = hash;
}

Digest DigestOf(const fs::path& folder) {
  Digest digest;
  const std::size_t prefix = folder.string().size() + 1;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().string().substr(prefix);
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      digest["folder " + name] = Item{};
      continue;
    }
    digest[name] = Item{ContentHash(entry.path(), st), st.st_size, (st.st_mode & S_IWUSR) == 0,
                        st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
  }
  return digest;
}

// The names whose entries differ, for the failure message.
std::string Difference(const Digest& before, const Digest& after) {
  std::string text;
  for (const auto& [name, item] : before) {
    const auto found = after.find(name);
    if (found == after.end())
      text += "  missing: " + name + "\n";
    else if (!(found->second == item))
      text += "  changed: " + name + "\n";
  }
  for (const auto& [name, item] : after)
    if (!before.contains(name)) text += "  added: " + name + "\n";
  return text;
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The kits, as small as they can be while they hold every case: an original in nested folders,
// read-only and named in another case than the manifest names it, which a second line (in yet
// another case) has the engine replace a second time, through its partial file; a new file in
// folders the add-on brings, which the member marks read-only; and a member that fails its CRC
// check, over an original. The second kit brings new files only.
struct KitFile {
  std::string line;
  std::string original;  // the game's file as it lies on the disk, or empty
  bool originalReadOnly;
  std::string addOn;  // what the line's file holds after the installation
  bool addOnReadOnly;
  bool ownMember = true;  // false: the line names the file of an earlier line
  bool broken = false;    // the member fails its CRC check
};
struct Kit {
  const char* name;
  std::vector<KitFile> files;
};
const std::string kMap = std::string(3000, 'm') + "add-on map";
const Kit kKits[] = {
    {"ReplacingOriginals",
     {{"Data\\Maps\\a.dat", "DATA/MAPS/A.DAT", true, kMap, false},
      {"Docs\\Extra\\readme.txt", "", false, "the add-on's readme", true},
      {"Data\\broken.dat", "DATA/broken.dat", false, "damaged in the archive", false, true, true},
      {"data\\maps\\A.dat", "", false, kMap, false, false}}},
    {"NewFilesOnly",
     {{"Docs\\Extra\\readme.txt", "", false, "the add-on's readme", true},
      {"Data\\new.dat", "", false, std::string(3000, 'n'), false},
      {"intro.txt", "", false, "welcome", false}}},
};

// The folders lie in memory where they can: the sweep cuts the syncs as it cuts every other
// operation, and what a killed process leaves is the same on any file system; only the time
// the syncs take differs.
class CrashSafety : public InstallTest, public ::testing::WithParamInterface<const Kit*> {
 protected:
  CrashSafety() : InstallTest(/*inMemory=*/true), kit_(GetParam()->files) {}

  void SetUp() override {
    InstallTest::SetUp();
    std::vector<std::string> lines;
    std::vector<ZipMember> members;
    for (const KitFile& file : kit_) {
      lines.push_back(file.line);
      if (!file.ownMember) continue;
      std::string name = file.line;
      std::replace(name.begin(), name.end(), '\\', '/');
      ZipMember member =
          file.broken ? StoredMember(name, file.addOn) : DeflatedMember(name, file.addOn);
      if (file.broken) member.crc = 0x12345678;
      if (file.addOnReadOnly) member.externalAttributes = 0x21;
      members.push_back(std::move(member));
    }
    manifest_ = Manifest("1000", lines);
    testing_support::ZipArchivePlan plan;
    plan.members = members;
    archive_ = testing_support::WriteZip(plan);
  }

  // A fresh game folder (its vt2.exe kept) and an installer folder that has never installed.
  void PrepareKit() {
    RestartProgram();
    backend_.TakeBoxes();
    for (const fs::path& folder : {gameDir(), installerDir()}) {
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "vt2.exe") fs::remove_all(entry.path());
    }
    for (const KitFile& file : kit_)
      if (!file.original.empty())
        PutGameFile(file.original, "original " + file.original, file.originalReadOnly);
    WriteManifest(manifest_);
    testing_support::WriteAll(installerDir() / "vt2qor.zip", archive_);
  }

  // "Installation beginnen" in a fresh window. When the run reached its closing line, every
  // line the log does not mark as failed must have its add-on file, else kWrongOutcome.
  int Install() {
    RestartProgram();
    StartInstall();
    for (int slot = 1; slot <= static_cast<int>(kit_.size()) + 1; ++slot)
      if (LogSlot(slot) == "Installation abgebrochen!") return 0;
    for (int i = 0; i < static_cast<int>(kit_.size()); ++i) {
      if (LogSlot(i + 1) != "Entpacke " + kit_[i].line + "...") continue;
      // Found as the game finds it, without regard to case.
      std::string native;
      if (plat::ResolvePath(WindowsForm(gameDir()) + "\\" + kit_[i].line, native) != plat::kOk ||
          !fs::exists(native) || ReadAll(native) != Bytes(kit_[i].addOn))
        return kWrongOutcome;
    }
    return 0;
  }

  // A fresh window, and the uninstallation when it offers it: at its start, for a run cut
  // short, or through its button (answered "&Ja", then OK). A box besides the offer or the
  // confirmation gives kWrongOutcome, and so does a run that did not end complete.
  int WhatTheWindowOffers() {
    RestartProgram();
    backend_.TakeBoxes();
    const bool record = fs::exists(recordFile());
    if (record) backend_.AnswerConfirm(true);
    form();
    std::vector<ui::BoxRecord> boxes = backend_.TakeBoxes();
    if (boxes.empty()) {
      if (!form().Button3.Enabled) return record ? kWrongOutcome : 0;
      backend_.ClickControl(form(), form().Button3);
      boxes = backend_.TakeBoxes();
    }
    if (boxes.size() != 1 || boxes[0].kind != ui::BoxKind::Confirm) return kWrongOutcome;
    return form().Button10.Visible && form().LastRun == app::RunOutcome::Complete ? 0
                                                                                  : kWrongOutcome;
  }

  int CountInstallOperations() {
    PrepareKit();
    CutAt counter(CutAt::How::Count, 0);
    EXPECT_EQ(Install(), 0);
    return counter.Seen();
  }

  int CountUninstallOperations() {
    PrepareKit();
    EXPECT_EQ(Install(), 0);
    CutAt counter(CutAt::How::Count, 0);
    EXPECT_EQ(WhatTheWindowOffers(), 0);
    return counter.Seen();
  }

  // After whatever happened, the window used as a player would, then the game folder compared.
  void ExpectGameAsBefore(const Digest& before, const std::string& what) {
    EXPECT_EQ(WhatTheWindowOffers(), 0) << what;
    const Digest after = DigestOf(gameDir());
    EXPECT_TRUE(after == before) << what << "\n" << Difference(before, after);
    EXPECT_FALSE(fs::exists(recordFile())) << what;
    const std::set<std::string> installer = NamesIn(installerDir());
    EXPECT_TRUE(installer == std::set<std::string>({"files.qor", "vt2qor.zip"}) ||
                installer == std::set<std::string>({"files.qor", "vt2qor.zip", "vt2qor.id"}))
        << what;
    EXPECT_EQ(NamesIn(temp_.path()), std::set<std::string>({"game", "installer"})) << what;
  }

  enum class Run { Installation, Uninstallation };

  // Cuts the installation, or the uninstallation of a finished one, at each operation in turn.
  void Sweep(Run run, CutAt::How how) {
    const bool installation = run == Run::Installation;
    const int operations = installation ? CountInstallOperations() : CountUninstallOperations();
    ASSERT_GT(operations, 20);
    RecordProperty("operations", operations);
    for (int n = 1; n <= operations && !HasFailure(); ++n) {
      const std::string what = std::string(installation ? "installation" : "uninstallation") +
                               " cut at operation " + std::to_string(n);
      PrepareKit();
      const Digest before = DigestOf(gameDir());
      if (!installation) {
        EXPECT_EQ(Install(), 0);
      }
      const int outcome = InChild([&] {
        CutAt cut(how, n);
        const int run = installation ? Install() : WhatTheWindowOffers();
        // A sync that failed leaves nothing known to be on the disk: the run must not end as
        // if it had succeeded.
        if (cut.FailedSync() && (form().LastRun == app::RunOutcome::Complete ||
                                 form().LastRun == app::RunOutcome::Incomplete))
          return kWrongOutcome;
        return run;
      });
      // An uninstallation whose operation fails ends with the error box, or passes it over.
      if (how == CutAt::How::Kill || installation) {
        EXPECT_EQ(outcome, how == CutAt::How::Kill ? kKilled : 0) << what;
      }
      ExpectGameAsBefore(before, what);
    }
  }

  const std::vector<KitFile>& kit_;
  std::string manifest_;
  std::vector<std::uint8_t> archive_;
};

TEST_P(CrashSafety, AnInstallationKilledBeforeAnyOfItsOperations) {
  Sweep(Run::Installation, CutAt::How::Kill);
}

TEST_P(CrashSafety, AnInstallationWhoseOperationFailsWithAFullDisk) {
  Sweep(Run::Installation, CutAt::How::Fail);
}

TEST_P(CrashSafety, AnUninstallationKilledBeforeAnyOfItsOperations) {
  Sweep(Run::Uninstallation, CutAt::How::Kill);
}

TEST_P(CrashSafety, AnUninstallationWhoseOperationFailsWithAFullDisk) {
  Sweep(Run::Uninstallation, CutAt::How::Fail);
}

// The recovery itself cut short: an installation killed at a spread of points, the
// uninstallation that follows killed at a spread of its own points, then run once more.
TEST_P(CrashSafety, AnUninstallationAfterAKilledInstallationKilledInTurn) {
  const int operations = CountInstallOperations();
  int pairs = 0;
  for (int n = 1; n <= operations && !HasFailure(); n += 11) {
    for (int m = 1; !HasFailure(); m += 6) {
      PrepareKit();
      const Digest before = DigestOf(gameDir());
      InChild([&] {
        CutAt cut(CutAt::How::Kill, n);
        return Install();
      });
      const int recovery = InChild([&] {
        CutAt cut(CutAt::How::Kill, m);
        return WhatTheWindowOffers();
      });
      ExpectGameAsBefore(before, "installation killed at " + std::to_string(n) +
                                     ", its uninstallation at " + std::to_string(m));
      ++pairs;
      if (recovery != kKilled) break;  // the uninstallation had fewer operations
    }
  }
  RecordProperty("pairs", pairs);
}

// A run cut short is told at the next start, in a box that offers the uninstallation; "&Nein"
// leaves the main screen as after an installation, "&Ja" undoes the run. A run that ended is
// not told of.
TEST_P(CrashSafety, ARunCutShortIsToldAtTheNextStart) {
  const auto startBox = [this](const char* run) {
    return std::vector<ui::BoxRecord>{
        {ui::BoxKind::Confirm, "Best\xE4tigen",
         std::string("Die letzte ") + run + " von VT2 Qorvane in " + WindowsForm(gameDir()) +
             " wurde nicht zu Ende gef\xFChrt.\n\r" +
             (std::string(run) == "Installation" ? "Soll VT2 Qorvane jetzt deinstalliert werden?"
                                                 : "Soll sie jetzt zu Ende gef\xFChrt werden?") +
             " Dabei werden die Original-Dateien des Spiels wiederhergestellt."}};
  };
  // Killed in the middle of the work: as the add-on's readme is written, or deleted.
  struct KillAtReadme : plat::FaultHook {
    plat::Operation operation;
    explicit KillAtReadme(plat::Operation at) : operation(at) { plat::SetFaultHook(this); }
    ~KillAtReadme() override { plat::SetFaultHook(nullptr); }
    plat::ErrorCode Before(plat::Operation seen, std::string_view path) override {
      if (seen == operation && path.ends_with("readme.txt")) _exit(kKilled);
      return plat::kOk;
    }
  };
  for (const char* run : {"Installation", "Deinstallation"}) {
    SCOPED_TRACE(run);
    const bool installation = std::string(run) == "Installation";
    PrepareKit();
    const Digest before = DigestOf(gameDir());
    if (!installation) {
      ASSERT_EQ(Install(), 0);
      RestartProgram();
      EXPECT_TRUE(backend_.TakeBoxes().empty() && form().Button3.Enabled)
          << "an installation that ended is not told of";
      EXPECT_TRUE(backend_.TakeBoxes().empty());
    }
    ASSERT_EQ(InChild([&] {
                KillAtReadme kill(installation ? plat::Operation::Open : plat::Operation::Delete);
                return installation ? Install() : WhatTheWindowOffers();
              }),
              kKilled);

    RestartProgram();
    form();
    EXPECT_EQ(backend_.TakeBoxes(), startBox(run));
    EXPECT_TRUE(form().Button3.Enabled && !form().Button1.Enabled) << "answered \"&Nein\"";
    EXPECT_EQ(form().LastRun, app::RunOutcome::NotRun);

    RestartProgram();
    backend_.AnswerConfirm(true);
    form();
    EXPECT_EQ(backend_.TakeBoxes(), startBox(run));
    EXPECT_EQ(form().LastRun, app::RunOutcome::Complete);
    ClickOk();
    EXPECT_TRUE(backend_.TakeBoxes().empty());
    EXPECT_TRUE(DigestOf(gameDir()) == before) << Difference(before, DigestOf(gameDir()));
    EXPECT_FALSE(fs::exists(recordFile()));
  }
}

INSTANTIATE_TEST_SUITE_P(Kits, CrashSafety, ::testing::Values(&kKits[0], &kKits[1]),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace install_test
