// The console mode: the window's checks, messages and runs through the console backend, its
// exit codes, its log on standard output as the run writes it; and the program itself run with
// a command on real folders.
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ConsoleMode.h"
#include "platform/os/Os.h"
#include "platform/ui/Console.h"
#include "tests/app/install_Kit.h"
#include "tests/support/Command.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using testing_support::StoredMember;

// What a command wrote to each stream, and its exit code.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Everything written to the stream so far; the stream is left at its end, ready to be written.
std::string Contents(std::FILE* stream) {
  // Writes still buffered in the stream must reach the file before it is read back from the start;
  // rewind also clears any end-of-file mark left by an earlier read.
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  // fread returns 0 at the end of the file, which ends the loop.
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream))
    text.append(buffer, got);
  // C requires a positioning call between a read and a following write on the same stream, and
  // going to the end makes the next write append after the text already there.
  std::fseek(stream, 0, SEEK_END);
  return text;
}

// Each test starts from a kit whose manifest asks for 1000 bytes and names Data\a.dat and b.dat,
// with an archive holding both and the game already holding Data/a.dat. The two temporary files
// stand in for standard output and standard error, and they collect the output of every run in the
// test.
class ConsoleMode : public InstallTest {
 protected:
  // A test may call this again between cases to rebuild the kit that an earlier case changed, so
  // each step here must be safe to repeat.
  void SetUp() override {
    InstallTest::SetUp();
    PutGameFile("Data/a.dat", "original a");
    WriteManifest(Manifest("1000", {"Data\\a.dat", "b.dat"}));
    WriteArchive({StoredMember("Data/a.dat", "add-on a"), StoredMember("b.dat", "add-on b")});
  }
  // The streams are closed here, after the last run has finished with them.
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    InstallTest::TearDown();
  }

  // The streams keep everything every earlier run wrote, so the sizes are taken before the run and
  // only the new tail is kept. For example, 40 bytes before and 120 after leaves the last 80. A
  // fresh backend wraps the same two streams for each run, and the third argument names the
  // program inside the installer folder in Windows form.
  Outcome Run(const std::vector<std::string>& arguments) {
    const std::size_t outBefore = Contents(out_).size(), errBefore = Contents(err_).size();
    ui::ConsoleBackend backend(out_, err_);
    Outcome outcome;
    outcome.exitCode = app::RunConsole(arguments, backend, WindowsForm(installerDir() / "vt2_qor"));
    outcome.out = Contents(out_).substr(outBefore);
    outcome.err = Contents(err_).substr(errBefore);
    return outcome;
  }
  // The path given is absolute, so the run does not depend on the current folder.
  Outcome Install() { return Run({"--install", (gameDir() / "vt2.exe").string()}); }

  // tmpfile opens the file for update and removes it once it is closed.
  std::FILE* out_ = std::tmpfile();
  std::FILE* err_ = std::tmpfile();
};

TEST_F(ConsoleMode, InstallsAndUninstallsWithTheLogOnStandardOutput) {
  const Tree before = Snapshot(gameDir());
  const Outcome installed = Install();
  EXPECT_EQ(installed.exitCode, app::kExitSuccess);
  // Between the opening and closing lines comes one line per manifest entry, in the manifest's
  // order, with the entry's backslash path.
  EXPECT_EQ(installed.out,
            "Beginne Installation...\nEntpacke Data\\a.dat...\nEntpacke b.dat...\n"
            "Installation beendet.\n");
  EXPECT_EQ(installed.err, "");
  EXPECT_EQ(ReadAll(gameDir() / "Data/a.dat"), Bytes("add-on a"));
  EXPECT_EQ(ReadAll(backupDir() / "Data/a.dat"), Bytes("original a"));

  // The uninstallation names each file by its full Windows-form path, so the expected text is
  // built from the game folder.
  const std::string game = WindowsForm(gameDir());
  const Outcome uninstalled = Run({"--uninstall"});
  EXPECT_EQ(uninstalled.exitCode, app::kExitSuccess);
  // The console text is compared as UTF-8 bytes.
  EXPECT_EQ(uninstalled.out, "Deinstalliere VT2 Qorvane...\nL\xC3\xB6sche " + game +
                                 "\\Data\\a.dat\nL\xC3\xB6sche " + game +
                                 "\\b.dat\nWiederherstellen der Original-Dateien...\nFertig.\n");
  EXPECT_EQ(uninstalled.err, "");
  // The game folder is back as it was, and the record file is gone.
  EXPECT_EQ(Snapshot(gameDir()), before);
  EXPECT_FALSE(fs::exists(recordFile()));
}

// A refusal changes nothing and says why on standard error, in the window's words.
TEST_F(ConsoleMode, ARefusedCheckExitsWithOneAndTheBoxTextOnStandardError) {
  // Every refusal on standard error starts with the program's name and a colon.
  const std::string title = "vt2_qor: ";
  // It is declared outside the cases so the lambda can capture it by reference and the lock lives
  // past arrange until it is reset at the end of the case.
  std::unique_ptr<plat::FolderLock> otherRun;  // what another run holds while it works
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::function<void()> arrange;
    std::string err;
  } cases[] = {
      {"archive missing",
       {"--install", (gameDir() / "vt2.exe").string()},
       [&] { fs::remove(installerDir() / "vt2qor.zip"); },
       title + "vt2qor.zip konnte nicht gefunden werden! Installation abgebrochen!\n"},
      {"another release",
       {"--install", (gameDir() / "vt2.exe").string()},
       [&] { testing_support::WriteAll(gameDir() / "vt2.exe", "MZ"); },
       title + "VT2 Qorvane ben\xC3\xB6tigt Version 1.05 von Veltragon 2.\n"
               "Die angegebene vt2.exe stammt aus einer anderen Version.\n"},
      {"not vt2.exe",
       {"--install", (gameDir() / "setup.exe").string()},
       [] {},
       title + "Bitte w\xC3\xA4hle die vt2.exe aus deinem VT2-Verzeichnis aus.\n"},
      {"no game folder in the name",
       {"--install", "vt2.exe"},
       [&] { fs::current_path("/"); },
       title + "Bitte w\xC3\xA4hle die vt2.exe aus deinem VT2-Verzeichnis aus.\n"},
      {"already installed",
       {"--install", (gameDir() / "vt2.exe").string()},
       [&] { testing_support::WriteAll(recordFile(), WindowsForm(gameDir()) + "\r\n"); },
       title + "VT2 Qorvane ist bereits installiert (vt2qor.ini ist vorhanden).\n"
               "Installation abgebrochen!\n"},
      {"not installed",
       {"--uninstall"},
       [] {},
       title + "Die Datei vt2qor.ini konnte nicht gefunden werden.\nDeinstallation abgebrochen!\n"},
      {"another run holds the installer folder",
       {"--install", (gameDir() / "vt2.exe").string()},
       [&] {
         // The lock is taken on the installer folder within this process, and the run must treat
         // the folder as taken.
         otherRun = std::make_unique<plat::FolderLock>();
         ASSERT_EQ(otherRun->Add(WindowsForm(installerDir())), plat::kOk);
       },
       title + "VT2 Qorvane wird gerade in einem anderen Fenster installiert oder "
               "deinstalliert.\nBitte warte, bis es fertig ist, und versuche es dann noch "
               "einmal.\n"},
      {"manifest missing before an uninstallation",
       {"--uninstall"},
       [&] {
         // A record is written first so the uninstallation passes its "not installed" check and
         // reaches the manifest check.
         testing_support::WriteAll(recordFile(), WindowsForm(gameDir()) + "\r\n");
         fs::remove(installerDir() / "files.qor");
       },
       title + "Die Datei files.qor konnte nicht gefunden werden.\nDeinstallation abgebrochen!\n"},
  };
  // The "no game folder" case moves the current folder to "/", so it is put back after each run.
  const fs::path startFolder = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp is run again for each case so that a file removed or overwritten by the case before is
    // restored.
    SetUp();
    c.arrange();
    // The snapshots are taken after arrange, so only changes made by the run itself count.
    const Tree installerBefore = Snapshot(installerDir());
    const Tree gameBefore = Snapshot(gameDir());
    const Outcome outcome = Run(c.arguments);
    fs::current_path(startFolder);
    EXPECT_EQ(outcome.exitCode, app::kExitRefused);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Snapshot(installerDir()), installerBefore);
    EXPECT_EQ(Snapshot(gameDir()), gameBefore);
    // The record and the lock are cleared so the next case starts without them; removing a record
    // that does not exist just returns false.
    fs::remove(recordFile());
    otherRun.reset();
  }
}

// Every line of a run longer than the log's first slots reaches standard output, the closing
// line last.
TEST_F(ConsoleMode, EveryLineOfALongRunReachesStandardOutputTheClosingLineLast) {
  // There are more files than the log's first slots, so any line that only those slots would hold
  // is missing from the count.
  constexpr int kFiles = 1200;
  WriteManyFilesKit(installerDir(), kFiles);
  // The text is split at each '\n', and anything after the last newline is dropped. The last count
  // lines are returned, or all of them if there are fewer. For example, "a\nb\nc\n" with 2 gives
  // {"b", "c"}.
  const auto lastLines = [](const std::string& out, int count) {
    std::vector<std::string> all;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      all.push_back(out.substr(at, end - at));
    return std::vector<std::string>(all.end() - std::min<std::ptrdiff_t>(count, all.size()),
                                    all.end());
  };
  const Outcome installed = Install();
  EXPECT_EQ(installed.exitCode, app::kExitSuccess);
  // There is one line per file plus the opening and closing lines: 1200 + 2 = 1202.
  EXPECT_EQ(std::count(installed.out.begin(), installed.out.end(), '\n'), kFiles + 2);
  EXPECT_EQ(lastLines(installed.out, 2),
            (std::vector<std::string>{"Entpacke Daten9\\f1199.dat...", "Installation beendet."}));
  const Outcome uninstalled = Run({"--uninstall"});
  EXPECT_EQ(uninstalled.exitCode, app::kExitSuccess);
  // There is one deletion line per file plus the opening, restoring and closing lines: 1203.
  EXPECT_EQ(std::count(uninstalled.out.begin(), uninstalled.out.end(), '\n'), kFiles + 3);
  EXPECT_EQ(lastLines(uninstalled.out, 1), std::vector<std::string>{"Fertig."});
}

TEST_F(ConsoleMode, AFailedOrIncompleteRunExitsWithTwo) {
  // A member missing from the archive: the run goes on and ends incomplete.
  WriteArchive({StoredMember("Data/a.dat", "add-on a")});
  const Outcome incomplete = Install();
  EXPECT_EQ(incomplete.exitCode, app::kExitFailed);
  // The member that failed gets a second line ending in "Fehler!", and the closing line reports
  // the run as incomplete, while standard error stays empty.
  EXPECT_EQ(incomplete.out,
            "Beginne Installation...\nEntpacke Data\\a.dat...\nEntpacke b.dat...\n"
            "Entpacke b.dat... Fehler!\n"
            "Installation unvollst\xC3\xA4ndig! Nicht alle Dateien konnten entpackt werden.\n");
  EXPECT_EQ(incomplete.err, "");

  // The add-on's file cannot be deleted (another program holds it open): the error box's text,
  // and the record stays for the next try.
  struct Refusal : plat::FaultHook {
    // The hook is asked before each platform operation, and a code other than kOk makes that
    // operation fail with that code. The last five characters "a.dat" match Data\a.dat but not
    // b.dat.
    plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
      const bool addOnFile = path.size() >= 5 && path.substr(path.size() - 5) == "a.dat";
      return operation == plat::Operation::Delete && addOnFile ? 32 : plat::kOk;
    }
  } refusal;
  // The hook covers only the uninstallation and is cleared before the checks, since refusal lives
  // only in this scope.
  plat::SetFaultHook(&refusal);
  const Outcome failed = Run({"--uninstall"});
  plat::SetFaultHook(nullptr);
  EXPECT_EQ(failed.exitCode, app::kExitFailed);
  // rfind with position 0 only matches at the start, which makes this a prefix test.
  EXPECT_EQ(failed.err.rfind("vt2_qor: ", 0), 0u) << failed.err;
  EXPECT_NE(failed.err.find("I/O-Fehler 32"), std::string::npos) << failed.err;
  // The record stays after the failed deletion.
  EXPECT_TRUE(fs::exists(recordFile()));
}

// An uninstallation that skips a line (one the installation skipped too) is incomplete: exit code
// 2, and its box on standard error.
TEST_F(ConsoleMode, AnUninstallationThatSkipsALineExitsWithTwo) {
  // The "..\outside.dat" entry points out of the game folder, so the installation skips it and
  // exits incomplete.
  WriteManifest(Manifest("1000", {"Data\\a.dat", "..\\outside.dat", "b.dat"}));
  const Tree before = Snapshot(gameDir());
  EXPECT_EQ(Install().exitCode, app::kExitFailed);
  const Outcome skipped = Run({"--uninstall"});
  EXPECT_EQ(skipped.exitCode, app::kExitFailed);
  EXPECT_NE(skipped.out.find("..\\outside.dat \xC3\x9C"
                             "bersprungen: ung\xC3\xBCltiger Pfad!\n"),
            std::string::npos)
      << skipped.out;
  EXPECT_EQ(skipped.err,
            "vt2_qor: Die Deinstallation ist unvollst\xC3\xA4ndig: Nicht alle Dateien konnten "
            "gel\xC3\xB6scht oder wiederhergestellt werden.\nWelche es sind, steht im "
            "Protokoll.\n");
  // The other files are restored, and the record is removed even though the run was incomplete.
  EXPECT_EQ(Snapshot(gameDir()), before);
  EXPECT_FALSE(fs::exists(recordFile()));
}

// A run cut short is reported at the next start: the command's own run follows.
TEST_F(ConsoleMode, ARunCutShortIsReportedAndTheUninstallationRuns) {
  const Tree before = Snapshot(gameDir());
  // The first move the installation makes fails with access denied, so the run stops partway and
  // fails.
  plat::FailNth failMove(plat::Operation::Move, 1, plat::kAccessDenied);
  plat::SetFaultHook(&failMove);
  EXPECT_EQ(Install().exitCode, app::kExitFailed);
  plat::SetFaultHook(nullptr);
  const Outcome uninstalled = Run({"--uninstall"});
  EXPECT_EQ(uninstalled.exitCode, app::kExitSuccess);
  // The notice of the unfinished run goes to standard error, yet the uninstallation runs and exits
  // with success.
  EXPECT_EQ(uninstalled.err,
            "vt2_qor: Die letzte Installation von VT2 Qorvane in " + WindowsForm(gameDir()) +
                " wurde nicht zu Ende gef\xC3\xBChrt.\nSoll VT2 Qorvane jetzt deinstalliert "
                "werden? Dabei werden die Original-Dateien des Spiels wiederhergestellt.\n");
  EXPECT_EQ(Snapshot(gameDir()), before);
}

// An installer folder on a file system that cannot be written (a read-only mount where the test
// may make one, for the program itself; else the layer told so) keeps no record: the
// installation is refused before any change, with exit code 1.
TEST_F(ConsoleMode, AnInstallerFolderThatCannotBeWrittenIsRefusedWithOne) {
  // VT2_PROGRAM names the built program; the copy sits in the installer folder so the folder is
  // laid out as it is shipped.
  fs::copy_file(VT2_PROGRAM, installerDir() / "vt2_qor");
  const Tree before = Snapshot(temp_.path());
  const std::string message =
      "vt2_qor: In das Installationsverzeichnis " + WindowsForm(installerDir()) +
      " kann nicht geschrieben werden. Dort muss die Datei vt2qor.ini angelegt werden, mit der "
      "VT2 Qorvane sp\xC3\xA4ter deinstalliert wird.\nEs wurde nichts ver\xC3\xA4ndert. Kopiere "
      "das Installationsprogramm mit files.qor und vt2qor.zip in ein Verzeichnis, in das du "
      "schreiben darfst, und starte es dort.\n";
  const std::string folder = installerDir().string();
  // Each step needs the one before it. A private mount namespace keeps the bind mount from
  // reaching other processes, the folder is bound onto itself, and then it is remounted read-only.
  // If any step fails, the fault-hook branch is used instead.
  const bool readOnlyMount =
      unshare(CLONE_NEWNS) == 0 &&
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
      mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  // The property records which of the two branches ran.
  RecordProperty("read-only mount", readOnlyMount ? "yes" : "no");
  if (readOnlyMount) {
    // The child shell inherits the mount namespace, so the program sees the folder as read-only.
    const testing_support::CommandResult refused = testing_support::RunCommand(
        testing_support::ShellQuoted((installerDir() / "vt2_qor").string()) + " --install " +
        testing_support::ShellQuoted((gameDir() / "vt2.exe").string()));
    // The mount is detached right after the run, so the folder can be written again for the checks
    // and cleanup that follow.
    umount2(folder.c_str(), MNT_DETACH);
    EXPECT_EQ(refused.exitCode, app::kExitRefused);
    EXPECT_EQ(refused.err, message);
  } else {
    struct ReadOnlyMedium : plat::FaultHook {
      plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
        // Opening vt2qor.id is refused with access denied, which the run must report with the same
        // message as a read-only medium.
        return operation == plat::Operation::Open && path.ends_with("vt2qor.id")
                   ? plat::kAccessDenied
                   : plat::kOk;
      }
    } medium;
    plat::SetFaultHook(&medium);
    const Outcome refused = Install();
    plat::SetFaultHook(nullptr);
    EXPECT_EQ(refused.exitCode, app::kExitRefused);
    EXPECT_EQ(refused.err, message);
  }
  // The whole temporary tree, including the copied program, is unchanged.
  EXPECT_EQ(Snapshot(temp_.path()), before);
}

// Each log line is on standard output before the run goes on: a script that watches the output
// sees the run as it works.
TEST_F(ConsoleMode, EachLogLineIsWrittenBeforeTheRunGoesOn) {
  // An installation comes first so that the uninstallation has a record to work from.
  ASSERT_EQ(Install().exitCode, app::kExitSuccess);
  struct Watcher : plat::FaultHook {
    std::FILE* out = nullptr;
    std::vector<std::string> outAtDelete;
    plat::ErrorCode Before(plat::Operation operation, std::string_view) override {
      // Contents flushes and then reads the whole stream, so this records everything written by
      // the moment each deletion starts, and it leaves the stream at its end for the run's later
      // writes.
      if (operation == plat::Operation::Delete) outAtDelete.push_back(Contents(out));
      return plat::kOk;
    }
  } watcher;
  watcher.out = out_;
  plat::SetFaultHook(&watcher);
  const Outcome uninstalled = Run({"--uninstall"});
  plat::SetFaultHook(nullptr);
  ASSERT_EQ(uninstalled.exitCode, app::kExitSuccess);
  ASSERT_GE(watcher.outAtDelete.size(), 1u);
  // When the first file is deleted, the lines that announce the deletions and the restoring are
  // out already.
  const std::string& seen = watcher.outAtDelete[0];
  // The line for b.dat, the last file announced, is already out.
  EXPECT_NE(seen.find("\\b.dat\n"), std::string::npos) << seen;
  // The output ends with the restoring announcement, so every announcement is written before the
  // first deletion.
  EXPECT_EQ(seen.substr(seen.size() - std::string("Original-Dateien...\n").size()),
            "Original-Dateien...\n")
      << seen;
}

TEST_F(ConsoleMode, HelpAndWrongArguments) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.exitCode, app::kExitSuccess);
  EXPECT_EQ(help.out.rfind("Aufruf: vt2_qor [--install PFAD\\ZUR\\vt2.exe", 0), 0u);
  EXPECT_EQ(help.err, "");
  // The cases are a missing path, an empty path, an argument after --uninstall, two arguments, a
  // name without dashes and an unknown option.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"--install"},
                                             {"--install", ""},
                                             {"--uninstall", ""},
                                             {"--uninstall", "a", "b"},
                                             {"install"},
                                             {"-x"}}) {
    const Outcome outcome = Run(wrong);
    EXPECT_EQ(outcome.exitCode, app::kExitRefused);
    EXPECT_EQ(outcome.out, "");
    // A wrong command prints the same text as --help, but on standard error.
    EXPECT_EQ(outcome.err, help.out);
  }
}

// The program file itself, beside its kit as it is shipped, run from a shell.
TEST_F(ConsoleMode, TheProgramRunsTheCommandsItsArgumentsName) {
  fs::copy_file(VT2_PROGRAM, installerDir() / "vt2_qor");
  const Tree before = Snapshot(gameDir());
  // The shell changes into the installer folder, so ../game paths resolve against it, and
  // ShellQuoted keeps a folder name with spaces together.
  const auto run = [&](const std::string& arguments) {
    return testing_support::RunCommand("cd " + testing_support::ShellQuoted(installerDir()) +
                                       " && ./vt2_qor " + arguments);
  };

  const testing_support::CommandResult refused = run("--install ../game/setup.exe");
  EXPECT_EQ(refused.exitCode, app::kExitRefused);
  EXPECT_EQ(refused.err,
            "vt2_qor: Bitte w\xC3\xA4hle die vt2.exe aus deinem VT2-Verzeichnis aus.\n");

  const testing_support::CommandResult installed = run("--install ../game/vt2.exe");
  EXPECT_EQ(installed.exitCode, app::kExitSuccess) << installed.err;
  EXPECT_EQ(installed.out.rfind("Beginne Installation...\n", 0), 0u);
  EXPECT_EQ(ReadAll(gameDir() / "b.dat"), Bytes("add-on b"));

  const testing_support::CommandResult uninstalled = run("--uninstall");
  EXPECT_EQ(uninstalled.exitCode, app::kExitSuccess) << uninstalled.err;
  // "Fertig.\n" is 8 characters, so this compares the output's last line.
  EXPECT_EQ(uninstalled.out.substr(uninstalled.out.size() - 8), "Fertig.\n");
  EXPECT_EQ(Snapshot(gameDir()), before);
}

}  // namespace
}  // namespace install_test
