// Paths too long for the installation, found before anything changes. Windows without long-path
// support takes a path of at most MAX_PATH (260) characters with its terminating zero; a move to
// another drive writes a file under its name + ".qormove" first (the engine makes its replacement
// files through the folder's handle, where only a name's 255 characters count), and
// CreateDirectory leaves room in a folder's path for an 8.3 name (12 characters). The same limits
// hold on Linux, so that a game folder and a kit either install on both systems or on neither.
#include <algorithm>
#include <string>
#include <vector>

#include "app/vt2qor.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"
#include "unzip/Unzip.h"

namespace app {

namespace {

using installfiles::BackupFilePath;
using installfiles::JoinPath;

constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kTemporarySuffix = std::char_traits<char>::length(plat::kMoveCopySuffix);
// The longest path of a file of the run, and of a folder it makes.
constexpr std::size_t kLongestFile = kMaxPath - 1 - kTemporarySuffix;
constexpr std::size_t kLongestFolder = kMaxPath - 12 - 1;
static_assert(kLongestFile <= static_cast<std::size_t>(unzip::kMaxPathLength));

// Checks one path against its limit; false with the path in tooLong when it is too long.
bool Fits(const std::string& path, std::size_t limit, TooLongPath& tooLong) {
  const std::size_t length = plat::PathLength(path);
  if (length <= limit) return true;
  tooLong = TooLongPath{path, length, limit};
  return false;
}

// A file of the run and every folder above it below the folder the run starts from.
bool FileAndFoldersFit(const std::string& root, const std::string& path, TooLongPath& tooLong) {
  for (std::size_t at = path.find('\\', root.size() + 1); at != std::string::npos;
       at = path.find('\\', at + 1)) {
    if (!Fits(path.substr(0, at), kLongestFolder, tooLong)) return false;
  }
  return Fits(path, kLongestFile, tooLong);
}

}  // namespace

bool TForm1::CheckPathLengths(bool manifestLines) {
  std::vector<std::string> files = {RecordPath, ManifestPath, ArchivePath,
                                    JoinPath(InstallerDir, installfiles::InstallerIdName)};
  if (!GameDir.empty()) {
    files.push_back(JoinPath(GameDir, "vt2.exe"));
    files.push_back(installfiles::JournalPath(GameDir));
  }
  bool fit = true;
  for (const std::string& file : files) fit = fit && Fits(file, kLongestFile, TooLong);
  if (fit && manifestLines && !GameDir.empty()) {
    // Each file a line names, as the add-on's file in the game folder and as its original in the
    // backup tree (whether or not the game has it now), with the folders above them.
    installfiles::TextFileReader manifest(ManifestPath);
    manifest.ReadLine();
    const std::string backupRoot = installfiles::BackupFolderPath(GameDir);
    fit = Fits(backupRoot, kLongestFolder, TooLong);
    while (fit && !manifest.Eof()) {
      const std::string rel = manifest.ReadLine();
      if (installfiles::UseOfLine(rel) != installfiles::LineUse::File) continue;
      std::string file = JoinPath(GameDir, rel), original = BackupFilePath(GameDir, rel);
      std::replace(file.begin(), file.end(), '/', '\\');
      std::replace(original.begin(), original.end(), '/', '\\');
      fit = FileAndFoldersFit(GameDir, file, TooLong) &&
            FileAndFoldersFit(backupRoot, original, TooLong);
    }
  }
  if (!fit) ErrorState = error_state::kPathTooLong;
  return fit;
}

}  // namespace app
