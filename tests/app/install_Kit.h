// What the installation tests work on: an installer folder (program path, manifest, archive) and
// a game folder with a release 1.05 vt2.exe, a window driven through the headless backend as a
// user would click it, and snapshots of folder trees to compare before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/vt2qor.h"
#include "platform/ui/Headless.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/ZipWriter.h"

namespace install_test {

using testing_support::ReadAll;
using testing_support::ZipMember;

std::vector<std::uint8_t> Bytes(std::string_view text);

// A member compressed with raw deflate (RFC 1951), as zlib makes it.
ZipMember DeflatedMember(std::string name, std::string_view content);
// The members of an archive written by another tool, their data taken over as it lies.
std::vector<ZipMember> MembersOf(const std::filesystem::path& archive);

// Every file below a folder: its '/'-separated relative path, letter case as on the disk, mapped
// to its bytes and whether it is read-only.
struct FileState {
  std::vector<std::uint8_t> bytes;
  bool readOnly = false;
  bool operator==(const FileState&) const = default;
};
using Tree = std::map<std::string, FileState>;
Tree Snapshot(const std::filesystem::path& folder);

// Folder paths as the program gives them: the Windows form of a native path.
std::string WindowsForm(const std::filesystem::path& path);

// A release 1.05 vt2.exe at the path: its exact size and the marker at its offset.
void MakeReleaseExecutable(const std::filesystem::path& file);

// A kit of count files in the installer folder: members "DatenD/fI.dat" (D the last digit of I)
// stored with the content "add-on", and the manifest naming each, asking for 100000 bytes.
void WriteManyFilesKit(const std::filesystem::path& installer, int count);

// The manifest text: the space line, then each file line, every line ended with CR LF.
std::string Manifest(std::string_view spaceLine, const std::vector<std::string>& files);

// Every folder below a folder: its '/'-separated relative path, letter case as on the disk.
std::set<std::string> Folders(const std::filesystem::path& folder);

// What a command of the console mode wrote to each stream (UTF-8), and its exit code.
struct CommandOutcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs a command of the console mode in this process, as the program in the installer folder
// would run it.
CommandOutcome RunCommandLine(const std::vector<std::string>& arguments,
                              const std::filesystem::path& installerDir);

// The free-space query the space check reaches, replaced for a test: it reports `free` bytes, or
// fails when `fails` is set, and counts its calls.
struct FakeSpace {
  static std::uint64_t free;
  static bool fails;
  static int calls;
  static std::string lastRoot;
  static int Query(const char* root, std::uint64_t* available, std::uint64_t* total,
                   std::uint64_t* totalFree);
};

class InstallTest : public ::testing::Test {
 protected:
  // inMemory: the folders on a file system in memory when there is one (TempDir).
  explicit InstallTest(bool inMemory = false) : temp_(inMemory) {}
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path installerDir() const { return temp_ / "installer"; }
  std::filesystem::path gameDir() const { return temp_ / "game"; }
  std::filesystem::path recordFile() const { return installerDir() / "vt2qor.ini"; }
  std::filesystem::path backupDir() const { return gameDir() / "qorbackup"; }
  std::filesystem::path journalFile() const { return backupDir() / "vt2qor.jnl"; }
  // The originals in the backup tree, without the run journal beside them.
  Tree Backups() const;

  // Empty installer and game folders as SetUp makes them: a release vt2.exe in the game folder,
  // and in the installer folder the id its first installation would have made, when asked.
  void ResetFolders(bool withInstallerId);
  // Writes a game file (folders made as needed).
  void PutGameFile(const std::string& rel, std::string_view content, bool readOnly = false);
  void WriteManifest(std::string_view text);
  void WriteArchive(const std::vector<ZipMember>& members);

  // The window, created and activated on first use (init runs then).
  app::TForm1& form();
  // A new window, as after the program was started again.
  void RestartProgram() { form_.reset(); }
  // Folder screen, selection of a file in the game folder (vt2.exe by default), "Installation
  // beginnen".
  void StartInstall(const std::string& selectedName = "vt2.exe");
  // The OK of a finished run.
  void ClickOk();
  // "VT2 Qorvane deinstallieren", answered with "&Ja", then OK. complete: no box but the
  // confirmation; otherwise the box that calls the run incomplete follows it.
  void Uninstall(bool complete = true);
  // The OK of a run that failed: the start that follows says that the run was cut short and
  // offers the uninstallation, which is accepted; then its OK.
  void ClickOkAndUndoTheCutRun();
  std::vector<std::string> RecordLines() const;
  std::vector<ui::BoxRecord> Boxes() { return backend_.TakeBoxes(); }
  const std::string& LogSlot(int slot) { return form().Memo2.Lines[slot]; }

  // A run sets the current folder to the installer folder, which goes with the test.
  const std::filesystem::path startFolder_ = std::filesystem::current_path();
  testing_support::TempDir temp_;
  ui::HeadlessBackend backend_;

 private:
  std::unique_ptr<app::TForm1> form_;
};

}  // namespace install_test
namespace ui {
inline void PrintTo(const BoxRecord& box, std::ostream* out) {
  *out << "{" << static_cast<int>(box.kind) << ", \"" << box.title << "\", \"" << box.text << "\"}";
}
}  // namespace ui
