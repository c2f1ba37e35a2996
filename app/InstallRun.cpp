// The installation run: the checks before anything is changed, the run lock, and the walk over
// the manifest that backs up the game files the add-on replaces (BackupBatch: journaled and
// recorded before they move) and has the engine write the add-on's version, with the progress
// log of the run.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BackupBatch.h"
#include "app/FileSteps.h"
#include "app/RunJournal.h"
#include "app/vt2qor.h"
#include "fileservices/DiskSpaceKludge.h"
#include "fileservices/Errors.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"
#include "unzip/Unzip.h"

namespace app {

using installfiles::BackupFolderPath;
using installfiles::FileKey;
using installfiles::JoinPath;
using installfiles::JournalPath;
using installfiles::LineUse;
using installfiles::MirrorJournalPath;
using installfiles::ParseRequiredSpace;
using installfiles::TextFileReader;
using installfiles::TextFileWriter;
using installfiles::UseOfLine;

namespace {

// Manifest lines backed up together: their intents are flushed to the disk once, the folders
// their moves changed synced once. Each batch's syncs wait for the disk (a journal commit at
// least), so a kit of 40,000 lines makes five batches of them, not twenty.
constexpr std::size_t kBatchLines = 8192;
// The files, or bytes, written between two syncs ahead of the closing one.
constexpr std::size_t kSyncAheadFiles = 1024;
constexpr std::int64_t kSyncAheadBytes = 16 << 20;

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

// The members the engine started and finished for a line, and the size of the one it started
// last, to tell a full disk from other failures.
int membersStarted = 0;
int membersDone = 0;
std::int64_t memberSize = 0;

void NoteMember(std::int32_t code, unzip::TReportRecord* record) {
  if (code == unzip::rpMemberDone) ++membersDone;
  if (code != unzip::rpMemberStart || record == nullptr) return;
  ++membersStarted;
  memberSize = record->Size64;
}

// Has the engine write the add-on's file of a line; false when it failed or matched no member.
// A member that found too little room on the disk ends the run with the disk-full error: every
// further file would fail as well.
bool ExtractLine(const std::string& archivePath, const std::string& gameDir,
                 const std::string& rel) {
  membersStarted = 0;
  membersDone = 0;
  memberSize = 0;
  const std::int32_t extracted = unzip::ExtractWithCallbacks(archivePath.c_str(), gameDir.c_str(),
                                                             rel.c_str(), &NoteMember, nullptr);
  // The one member of the name, written whole, is the file.
  if (extracted == 1 && membersStarted == 1 && membersDone == 1) return true;
  // When an archive holds the name twice and the second copy fails, the engine counts the first
  // as extracted but deletes the file with the failed copy: the file must be there.
  if (extracted > 0 && plat::Exists(JoinPath(gameDir, rel))) return true;
  if (membersStarted > 0) {
    const long double free = fileservices::FolderFreeBytes(gameDir);
    if (free >= 0 && free < std::max<long double>(static_cast<long double>(memberSize), 1))
      throw plat::EInOutError(plat::kDiskFull);
  }
  return false;
}

// One manifest line of the run.
struct RunLine {
  std::string rel;
  int slot = 0;
  LineUse use = LineUse::File;
};

}  // namespace

void TForm1::startinst() {
  using namespace error_state;
  // A path too long for Windows would fail every check that reads it for another reason.
  if (!CheckPathLengths(/*manifestLines=*/false)) {
    errormess();
    return;
  }
  CheckGameRelease();

  std::string firstLine;
  bool manifestOpened = false;
  try {
    TextFileReader manifest(ManifestPath);
    manifestOpened = true;
    firstLine = manifest.ReadLine();
  } catch (const plat::EInOutError&) {
    if (manifestOpened) throw;
    ErrorState = kManifestMissingForInstall;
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

  if (ErrorState != kNone || !CheckPathLengths(/*manifestLines=*/true)) {
    errormess();
    return;
  }
  // Held until the run has ended. Under the lock no other run can have installed meanwhile: an
  // installation already there (this folder's record, or a journal in the game folder) is never
  // installed over, which would lose the way back to its originals.
  plat::FolderLock lock;
  if (!LockRunFolders(lock, /*gameFolderMayBeMissing=*/false)) {
    errormess();
    return;
  }
  if (plat::Exists(RecordPath)) {
    ErrorState = kAlreadyInstalled;
    errormess();
    return;
  }
  if (AttributesOf(JournalPath(GameDir))) {
    OfferUndoOfJournalFound();
    return;
  }
  // A backup folder that holds anything is not this installer's: its files would be taken for
  // kept originals. An empty one is used, and stays.
  const std::string backupRoot = BackupFolderPath(GameDir);
  const std::optional<std::uint32_t> backupFolder = AttributesOf(backupRoot);
  backupFolderFound_ = backupFolder.has_value();
  if (backupFolder && (!IsFolder(backupFolder) || plat::Exists(JoinPath(backupRoot, "*")))) {
    ErrorState = kForeignBackup;
    errormess();
    return;
  }
  if (!PrepareInstallerFolder()) {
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

// A journal in the game folder whose installation cannot be undone from its own installer
// folder any more (that folder is gone, or has lost its record) is offered for undoing from
// here; otherwise the message says where it can be undone.
void TForm1::OfferUndoOfJournalFound() {
  manifestLines_.clear();
  {
    TextFileReader manifest(ManifestPath);
    manifest.ReadLine();
    while (!manifest.Eof()) manifestLines_.push_back(manifest.ReadLine());
  }
  recordLines_.clear();
  recordHead_.clear();
  recordHeadComplete_ = true;
  messagePath_ = GameDir;
  JournalContents journal;
  try {
    journal = ReadJournal(JournalPath(GameDir));
  } catch (const plat::EInOutError&) {
    journal.present = true;
  }
  if (!PlanJournalOfElsewhere(journal)) {
    errormess();
    return;
  }
  if (!backend().Confirm("Best\xE4tigen",
                         "In diesem Spielverzeichnis ist VT2 Qorvane schon installiert, und das "
                         "Installationsprogramm, mit dem es installiert wurde, kann es nicht mehr "
                         "deinstallieren.\n\rSoll diese Installation jetzt von hier aus r\xFC"
                         "ckg\xE4ngig gemacht werden? Dabei werden die Original-Dateien des Spiels "
                         "wiederhergestellt."))
    return;
  delete_qor();
}

void TForm1::UndoInstallationFound() {
  ErrorState = error_state::kNone;
  OpenDialog1.FileName.clear();
  const bool chosen = OpenDialog1.Execute();
  const std::string& name = OpenDialog1.FileName;
  GameDir = chosen ? FolderOfPath(name) : std::string();
  plat::FolderLock lock;
  if (GameDir.empty() || FileKey(SplitLastComponent(name).second) != FileKey("vt2.exe") ||
      plat::Exists(RecordPath) || !LockRunFolders(lock, /*gameFolderMayBeMissing=*/true) ||
      !AttributesOf(JournalPath(GameDir))) {
    if (ErrorState != error_state::kRunInProgress) ErrorState = error_state::kRecordMissing;
    errormess();
    return;
  }
  OfferUndoOfJournalFound();
}

// Made before the game folder changes, so that an uninstallation is offered from the first
// change on; the journal's copy first, so that a record here always has it beside it. The
// folder's entries are synced once for all three.
bool TForm1::PrepareInstallerFolder() {
  messagePath_ = InstallerDir;
  try {
    const std::string installerId = EnsureInstallerId(InstallerDir);
    MirrorWriter = std::make_unique<JournalWriter>(
        MirrorJournalPath(InstallerDir), TextFileWriter::Mode::Replace,
        JournalHead(installerId, InstallerDir, backupFolderFound_));
    RecordWriter = std::make_unique<TextFileWriter>(RecordPath);
    RecordWriter->WriteLine(GameDir);
    Check(plat::SyncFolder(InstallerDir));
    installerId_ = installerId;
    return true;
  } catch (const plat::EInOutError& error) {
    // Nothing may be left that looks like an installation.
    const bool recordMade = RecordWriter != nullptr;
    RecordWriter.reset();
    MirrorWriter.reset();
    if (recordMade) plat::DeleteFile(RecordPath);
    plat::DeleteFile(MirrorJournalPath(InstallerDir));
    if (error.Code() != plat::kAccessDenied) throw;
    ErrorState = error_state::kInstallerFolderReadOnly;
    return false;
  }
}

// The order makes every moment of a crash recoverable: the installer folder's side is on the
// disk before the game folder changes, so an uninstallation is offered; the journal's head is
// on the disk before any intent, and each batch's intents before its files move. The run's
// files and folders are on the disk (one sync of each file system) before the journals say
// that the installation ended, and that before the closing line.
void TForm1::GoThruFileList() {
  WriteLog(0, kLogStart);
  int slot = 1;
  bool complete = true;
  bool finished = false;

  // An error ends the walk where it stands; the error box shows it, and the run's files are
  // closed afterwards so that the record keeps every file moved so far.
  Dispatch([&] {
    assert(RecordWriter && MirrorWriter);  // made by PrepareInstallerFolder
    ManifestFile = std::make_unique<TextFileReader>(ManifestPath);
    ManifestFile->ReadLine();

    const std::string backupRoot = BackupFolderPath(GameDir);
    if (!backupFolderFound_) {
      MakeFolder(backupRoot);
      Check(plat::SyncFolder(GameDir));
    }
    JournalWriter journal(JournalPath(GameDir), TextFileWriter::Mode::New,
                          JournalHead(installerId_, InstallerDir, backupFolderFound_));
    Check(plat::SyncFolder(backupRoot));
    BackupBatch backup(GameDir, {&journal, MirrorWriter.get()}, *RecordWriter);
    plat::DurableBatch written;
    struct {
      std::size_t files = 0;
      std::int64_t bytes = 0;
    } writtenAhead;

    std::vector<RunLine> batch;
    while (!ManifestFile->Eof()) {
      batch.clear();
      while (batch.size() < kBatchLines && !ManifestFile->Eof()) {
        RunLine line{ManifestFile->ReadLine(), slot++};
        WriteLog(line.slot, UnpackLine(line.rel));
        line.use = UseOfLine(line.rel);
        if (line.use == LineUse::File && !backup.Plan(line.rel)) line.use = LineUse::Invalid;
        if (line.use == LineUse::Invalid) {
          WriteLog(line.slot, UnpackLine(line.rel) + kMarkSkipped);
          complete = false;
        }
        batch.push_back(std::move(line));
      }
      backup.Carry();
      for (const RunLine& line : batch) {
        if (line.use != LineUse::File) continue;
        if (!ExtractLine(ArchivePath, GameDir, line.rel)) {
          WriteLog(line.slot, UnpackLine(line.rel) + kMarkFailed);
          complete = false;
        }
        written.AddFile(JoinPath(GameDir, line.rel));
        // The closing sync then waits for little more than the last files. Each sync commits
        // the file system's journal, so one is started for a good number of files or bytes.
        writtenAhead.files += 1;
        writtenAhead.bytes += memberSize;
        if (writtenAhead.files >= kSyncAheadFiles || writtenAhead.bytes >= kSyncAheadBytes) {
          written.SyncAhead();
          writtenAhead = {};
        }
      }
    }
    written.AddFolder(GameDir);
    written.AddFolder(backupRoot);
    written.AddFolder(InstallerDir);
    Check(written.Commit());
    for (JournalWriter* copy : {&journal, MirrorWriter.get()}) {
      copy->Add({JournalKind::Ended, std::string()});
      copy->Commit();
      copy->Close();
    }
    ManifestFile->Close();
    RecordWriter->Close();
    finished = true;
  });
  // After an error the files are closed here; every record line is already on the disk.
  ManifestFile.reset();
  RecordWriter.reset();
  MirrorWriter.reset();

  if (!finished)
    WriteLog(slot, kLogAborted);
  else
    WriteLog(slot, complete ? kLogDone : kLogIncomplete);
  LastRun = !finished  ? RunOutcome::Failed
            : complete ? RunOutcome::Complete
                       : RunOutcome::Incomplete;
  Button10.Show();
}

bool TForm1::LockRunFolders(plat::FolderLock& lock, bool gameFolderMayBeMissing) {
  for (const std::string* folder : {&InstallerDir, &GameDir}) {
    if (folder == &GameDir && GameDir.empty()) continue;
    const plat::ErrorCode code = lock.Add(*folder);
    if (code == plat::kSharingViolation) {
      ErrorState = error_state::kRunInProgress;
      return false;
    }
    // A game folder that is gone holds nothing to protect; the uninstallation finds nothing
    // there to undo.
    if (folder == &GameDir && gameFolderMayBeMissing &&
        (code == plat::kFileNotFound || code == plat::kPathNotFound))
      continue;
    Check(code);
  }
  return true;
}

}  // namespace app
