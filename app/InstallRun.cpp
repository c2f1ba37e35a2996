// The installation run: the checks before anything is changed, the walk over the manifest that
// moves each replaced game file into the backup tree, records it and extracts the add-on's
// version, and the progress log of the run.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "app/InstallFiles.h"
#include "app/vt2qor.h"
#include "fileservices/DiskSpaceKludge.h"
#include "fileservices/Errors.h"
#include "fileservices/FmxUtils.h"
#include "platform/os/Os.h"
#include "unzip/Unzip.h"

namespace app {

namespace {

constexpr std::int32_t kManifestMissing = 5;
constexpr std::int32_t kNotEnoughSpace = 4;
constexpr std::int32_t kArchiveMissing = 3;

const char* const kLogStart = "Beginne Installation...";
const char* const kLogDone = "Installation beendet.";
const char* const kLogIncomplete =
    "Installation unvollst\xE4ndig! Nicht alle Dateien konnten entpackt werden.";
const char* const kLogAborted = "Installation abgebrochen!";
const char* const kMarkFailed = " Fehler!";
const char* const kMarkSkipped =
    " \xDC"
    "bersprungen: ung\xFCltiger Pfad!";

std::string UnpackLine(const std::string& rel) {
  return "Entpacke " + rel + "...";
}

// The folder tests of the backup tree count an entry as present only when it is neither hidden
// nor a system entry, as a search without those attributes would.
bool ExistsVisible(const std::string& path) {
  std::uint32_t attributes = 0;
  if (plat::GetAttributes(path, attributes) != plat::kOk) return false;
  return (attributes & (plat::kAttrHidden | plat::kAttrSystem)) == 0;
}

// A hidden folder of that name already exists when the visible test missed it; it serves as
// well as a new one.
void CreateBackupFolder(const std::string& path) {
  const plat::ErrorCode error = plat::CreateFolder(path);
  if (error == plat::kOk) return;
  std::uint32_t attributes = 0;
  if (plat::GetAttributes(path, attributes) == plat::kOk &&
      (attributes & plat::kAttrDirectory) != 0)
    return;
  throw plat::EInOutError(error);
}

// The file system that would hold path: that of its nearest existing folder, as a drive holds
// a folder not yet made.
std::string NearestExistingFolder(std::string path) {
  while (!path.empty() && !plat::Exists(path)) {
    const auto separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return std::string();
    path.resize(separator == 0 ? 1 : separator);
    if (separator == 0) break;
  }
  return path;
}

std::int64_t RoundToInt64(long double value) {
  constexpr long double kLimit = 9223372036854775807.0L;
  if (value >= kLimit) return INT64_MAX;
  if (value <= -kLimit) return INT64_MIN;
  return std::llround(value);
}

// True for a line that names the game folder itself: no component but empty ones and ".".
bool NamesGameFolder(const std::string& rel) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rel.find_first_of("\\/", start);
    const std::string component = rel.substr(start, end == std::string::npos ? end : end - start);
    if (!component.empty() && component != ".") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// A manifest line is used for a file operation only when it names a file inside the game
// folder. One that could reach outside it would move or write files elsewhere. One that names
// the folder itself would move the game folder into its own backup tree, and as an empty
// pattern it would extract every member over originals that were never backed up; it names no
// file to install and is passed over.
bool UsableLine(const std::string& rel) {
  return plat::StaysInside(rel) && !NamesGameFolder(rel);
}

// A name without wildcards matches only members stored under that name, and the engine writes
// each of them to that very path. When an archive holds the name twice and the second copy fails,
// the engine counts the first as extracted but deletes the file with the failed copy: the file
// that should be there is missing.
bool ExtractedFilePresent(const std::string& gameDir, const std::string& rel) {
  if (rel.find_first_of("*?") != std::string::npos) return true;
  return plat::Exists(JoinPath(gameDir, rel));
}

}  // namespace

FirstComponent SplitFirstComponent(const std::string& text) {
  const auto slash = text.find('\\');
  if (slash == std::string::npos) return {text, std::string(), true};
  return {text.substr(0, slash), text.substr(slash + 1), slash + 1 == text.size()};
}

void TForm1::startinst() {
  CheckGameRelease();

  std::string firstLine;
  bool manifestOpened = false;
  try {
    TextFileReader manifest(ManifestPath);
    manifestOpened = true;
    firstLine = manifest.ReadLine();
  } catch (const plat::EInOutError&) {
    if (manifestOpened) throw;
    ErrorState = kManifestMissing;
  }

  if (manifestOpened) {
    const std::int64_t required = ParseRequiredSpace(firstLine);
    // An empty game folder names no file system; the selection's own message reports it.
    if (!GameDir.empty()) {
      const std::int64_t free =
          RoundToInt64(fileservices::FolderFreeBytes(NearestExistingFolder(GameDir)));
      if (free < required) ErrorState = kNotEnoughSpace;
    }
    if (ErrorState != kNotEnoughSpace) {
      plat::File archive;
      if (archive.Open(ArchivePath, plat::File::Access::Read) != plat::kOk)
        ErrorState = kArchiveMissing;
    }
  }

  if (ErrorState != 0) {
    errormess();
    return;
  }
  Button7.Enabled = false;
  Button8.Enabled = false;
  Button9.Enabled = false;
  Memo1.Hide();
  Memo2.Show();
  GoThruFileList();
}

void TForm1::GoThruFileList() {
  WriteLog(0, kLogStart);
  int slot = 1;
  bool complete = true;
  bool finished = false;

  // An error ends the walk where it stands; the error box shows it, and the run's files are
  // closed afterwards so that the record keeps every file moved so far.
  Dispatch([&] {
    RecordWriter = std::make_unique<TextFileWriter>(RecordPath);
    RecordWriter->WriteLine(GameDir);
    ManifestFile = std::make_unique<TextFileReader>(ManifestPath);
    ManifestFile->ReadLine();

    while (!ManifestFile->Eof()) {
      const std::string rel = ManifestFile->ReadLine();
      const int lineSlot = slot++;
      WriteLog(lineSlot, UnpackLine(rel));
      if (NamesGameFolder(rel)) continue;
      if (!plat::StaysInside(rel)) {
        WriteLog(lineSlot, UnpackLine(rel) + kMarkSkipped);
        complete = false;
        continue;
      }
      BackupOriginal(rel);
      const std::int32_t extracted =
          unzip::ExtractByName(ArchivePath.c_str(), GameDir.c_str(), rel.c_str());
      if (extracted <= 0 || !ExtractedFilePresent(GameDir, rel)) {
        WriteLog(lineSlot, UnpackLine(rel) + kMarkFailed);
        complete = false;
      }
    }
    ManifestFile->Close();
    RecordWriter->Close();
    finished = true;
  });
  // After an error the files are closed here; every record line is already on the disk.
  ManifestFile.reset();
  RecordWriter.reset();

  if (!finished)
    WriteLog(slot, kLogAborted);
  else
    WriteLog(slot, complete ? kLogDone : kLogIncomplete);
  LastRun = !finished  ? RunOutcome::Failed
            : complete ? RunOutcome::Complete
                       : RunOutcome::Incomplete;
  Button10.Show();
}

void TForm1::BackupOriginal(const std::string& rel) {
  if (!UsableLine(rel)) return;

  const std::string backupRoot = BackupFolderPath(GameDir);
  if (!ExistsVisible(backupRoot)) CreateBackupFolder(backupRoot);

  const std::string original = JoinPath(GameDir, rel);
  if (!plat::Exists(original)) return;

  std::string prefix = "\\";
  std::string rest = rel;
  for (;;) {
    const FirstComponent split = SplitFirstComponent(rest);
    if (split.last) break;
    const std::string folder = backupRoot + prefix + split.head;
    if (!ExistsVisible(folder)) CreateBackupFolder(folder);
    prefix += split.head + "\\";
    rest = split.rest;
  }

  // A kept original is never overwritten: a backup already present stays, and the game's
  // current file (most likely an earlier installation's) is left to be replaced.
  const std::string backup = BackupFilePath(GameDir, rel);
  if (!plat::Exists(backup)) fileservices::RelocateFile(original, backup);
  RecordWriter->WriteLine(rel);
}

}  // namespace app
