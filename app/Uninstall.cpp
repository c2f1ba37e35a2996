// Uninstallation: confirmation, the run lock, the check that the manifest and the install record
// can be read, the choice of what to follow (the run journal, or what the record, the backup
// tree and the archive tell where no journal does), and the run that deletes the add-on's
// files, moves the kept originals back and tidies up.
//
// No way in without a way back: whatever the uninstallation finds, it either brings every
// original back, or says that the run is incomplete and keeps the record while an original is
// still to restore, or refuses before it changes anything, with a message that names what to do
// next. A record whose game folder was moved lets the user choose the folder.
#include <cassert>
#include <memory>
#include <set>

#include "app/FileSteps.h"
#include "app/Recovery.h"
#include "app/RunJournal.h"
#include "app/vt2qor.h"
#include "fileservices/Errors.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"

namespace app {

using installfiles::BackupFilePath;
using installfiles::BackupFolderPath;
using installfiles::FileKey;
using installfiles::JoinPath;
using installfiles::JournalPath;
using installfiles::LineUse;
using installfiles::MirrorJournalPath;
using installfiles::TextFileReader;
using installfiles::TextFileWriter;
using installfiles::UseOfLine;

namespace {

const char* const kLogDone = "Fertig.";
const char* const kLogIncomplete =
    "Deinstallation unvollst\xE4ndig! Nicht alle Dateien konnten gel\xF6scht oder "
    "wiederhergestellt werden.";

// The log keeps a refused line in its own slot, marked.
std::string Skipped(const std::string& entry) {
  return entry +
         " \xDC"
         "bersprungen: ung\xFCltiger Pfad!";
}

// Cuts the record back to its first line, the game folder, in one step: once the journal is
// gone, a record that still listed moved files would look like one that does not fit its game
// folder, while a record of one line is simply finished.
void CutRecordToGameFolder(const std::string& recordPath, const std::string& gameDir) {
  plat::File record;
  Check(record.Open(recordPath, plat::File::Access::ReadWrite));
  std::int64_t size = 0;
  Check(record.Size(size));
  const auto head = static_cast<std::int64_t>(gameDir.size() + 2);  // the line and CR LF
  if (size > head) {
    Check(record.Truncate(head));
    Check(record.Flush());
  }
  Check(record.Close());
}

// Of two copies of one journal, the one that lost nothing, and of those the longer one; their
// marks together.
JournalContents BetterCopy(const JournalContents& a, const JournalContents& b) {
  if (!b.present) return a;
  if (!a.present) return b;
  JournalContents better = a;
  if (a.damaged != b.damaged ? a.damaged : b.entries.size() > a.entries.size()) better = b;
  better.damaged = a.damaged && b.damaged;
  better.ended = a.ended || b.ended;
  better.uninstallBegun = a.uninstallBegun || b.uninstallBegun;
  better.backupFolderFound = a.backupFolderFound || b.backupFolderFound;
  return better;
}

// Whether the manifest names every file the journal announces: a journal of this add-on.
bool SameAddOn(const std::vector<JournalEntry>& entries, const std::vector<std::string>& lines) {
  std::set<std::string> keys;
  for (const std::string& line : lines) keys.insert(FileKey(line));
  for (const JournalEntry& entry : entries)
    if (entry.kind != JournalKind::Folder && !keys.contains(FileKey(entry.text))) return false;
  return true;
}

// Whether the installer folder a journal names is still there, with the id the journal has.
bool InstallerFolderStillThere(const JournalContents& journal) {
  if (journal.installerFolder.empty()) return false;
  try {
    return ReadInstallerId(journal.installerFolder) == journal.installerId;
  } catch (const plat::EInOutError&) {
    return false;
  }
}

// Whether anything in the game folder shows the installation a journal announces.
bool ShowsInstallation(const std::string& gameDir, const std::vector<JournalEntry>& entries) {
  if (AttributesOf(BackupFolderPath(gameDir))) return true;
  for (const JournalEntry& entry : entries) {
    if (entry.kind != JournalKind::New && entry.kind != JournalKind::Folder) continue;
    if (UseOfLine(entry.text) == LineUse::File && AttributesOf(JoinPath(gameDir, entry.text)))
      return true;
  }
  return false;
}

bool IsGameExecutable(const std::string& path) {
  return FileKey(SplitLastComponent(path).second) == FileKey("vt2.exe");
}

}  // namespace

void TForm1::uninstall() {
  if (!backend().Confirm("Best\xE4tigen", "Soll VT2 Qorvane wirklich deinstalliert werden?"))
    return;
  RunUninstall();
}

void TForm1::RunUninstall() {
  // Held until the run has ended.
  plat::FolderLock lock;
  if (!LockRunFolders(lock, /*gameFolderMayBeMissing=*/true)) {
    errormess();
    return;
  }
  CheckUninstallFiles();
  bool fits = false;
  try {
    fits = ErrorState == error_state::kNone && ChooseUndoWay();
  } catch (...) {
    CloseRunFiles();
    throw;
  }
  CloseRunFiles();
  if (!fits) {
    const bool moved = ErrorState == error_state::kGameFolderMissing ||
                       ErrorState == error_state::kRecordDoesNotFit;
    errormess();
    if (!moved || !ChooseMovedGameFolder(lock)) return;
  }
  delete_qor();
}

void TForm1::CheckUninstallFiles() {
  ErrorState = error_state::kNone;
  try {
    ManifestFile = std::make_unique<TextFileReader>(ManifestPath);
  } catch (const plat::EInOutError&) {
    ErrorState = error_state::kManifestMissingForUninstall;
  }
  try {
    RecordFile = std::make_unique<TextFileReader>(RecordPath);
  } catch (const plat::EInOutError&) {
    ErrorState = error_state::kRecordMissing;
  }
}

bool TForm1::WrittenHere(const JournalContents& journal, const JournalContents& mirror) const {
  if (journal.installerId.empty()) return false;
  return journal.installerId == ReadInstallerId(InstallerDir) ||
         (mirror.present && mirror.installerId == journal.installerId) ||
         (!journal.installerFolder.empty() &&
          FileKey(journal.installerFolder) == FileKey(InstallerDir));
}

// What decides, in this order: this installer folder's journal in the game folder (its copy
// beside the record fills in what the one there lost); another installer folder's journal there;
// the copy here alone, where the game folder shows the installation; and where no journal tells,
// the record, the backup tree and the archive. A game folder that is gone, or one that shows
// nothing of an installation the journal's copy announces, does not fit.
bool TForm1::ChooseUndoWay() {
  recordLines_.clear();
  manifestLines_.clear();
  journalEntries_.clear();
  undoWay_ = UndoWay::Nothing;
  uncertain_ = false;
  keepBackupFolder_ = false;
  gameJournalPresent_ = false;
  mirrorPresent_ = false;
  messagePath_ = GameDir;

  recordHead_ = RecordFile->ReadLine();  // the game folder, as init read it
  // Lines are written whole before anything they name changes: a line cut short by a crash or
  // a full disk names nothing that was moved.
  recordHeadComplete_ = RecordFile->LineEnded() && !GameDir.empty();
  bool listsMovedFiles = false;
  while (!RecordFile->Eof()) {
    std::string line = RecordFile->ReadLine();
    if (!RecordFile->LineEnded()) break;
    if (UseOfLine(line) == LineUse::File) listsMovedFiles = true;
    recordLines_.push_back(std::move(line));
  }
  ManifestFile->ReadLine();  // the space figure
  while (!ManifestFile->Eof()) manifestLines_.push_back(ManifestFile->ReadLine());

  const JournalContents mirror = ReadJournal(MirrorJournalPath(InstallerDir));
  mirrorPresent_ = mirror.present;
  // The record is made, with its first line on the disk, before the game folder changes.
  if (!recordHeadComplete_) {
    if (!listsMovedFiles) return true;
    ErrorState = error_state::kRecordDoesNotFit;
    return false;
  }
  if (!IsFolder(AttributesOf(GameDir))) {
    ErrorState = error_state::kGameFolderMissing;
    return false;
  }
  const JournalContents journal = ReadJournal(JournalPath(GameDir));
  gameJournalPresent_ = journal.present;
  if (WrittenHere(journal, mirror)) {
    FollowJournalWrittenHere(journal, mirror);
    return true;
  }
  if (!journal.installerId.empty()) {
    // Another installer folder's journal, where this installer folder announced nothing.
    if (!mirror.Announced()) return PlanJournalOfElsewhere(journal);
    messagePath_ = journal.installerFolder;
    ErrorState = error_state::kOtherInstallerFolder;
    return false;
  }
  // No journal in the game folder with its head.
  if (!mirror.installerId.empty() && mirror.Announced()) {
    if (journal.present || ShowsInstallation(GameDir, mirror.entries)) {
      undoWay_ = UndoWay::Journal;
      journalEntries_ = mirror.entries;
      uncertain_ = mirror.damaged || journal.present;
      keepBackupFolder_ = mirror.backupFolderFound;
      return true;
    }
    // The game folder went back already; an uninstallation cut short ends here.
    if (mirror.uninstallBegun) return true;
    ErrorState = error_state::kRecordDoesNotFit;
    return false;
  }
  if (journal.Announced()) {
    // A journal that lost its head, with no copy here: what is left of it is followed, and
    // the record, the backup tree and the archive tell the rest.
    undoWay_ = UndoWay::Journal;
    journalEntries_ = journal.entries;
    uncertain_ = true;
    return true;
  }
  if (!mirror.installerId.empty() || journal.present) {
    // Cut short before the journal announced anything: nothing in the game folder changed
    // but the backup folder and the journal's head.
    keepBackupFolder_ = mirror.backupFolderFound;
    return true;
  }
  // An installation that kept no journal (an earlier installer's, which makes the backup folder
  // for every line it reads), or whose journals are both gone.
  if (AttributesOf(BackupFolderPath(GameDir))) {
    undoWay_ = UndoWay::Unannounced;
    uncertain_ = true;
    return true;
  }
  if (!listsMovedFiles) return true;
  // The originals the record lists have no backup tree here: they are all back, unless the
  // add-on's file stands in an original's place, or the archive cannot tell; then this is not
  // known to be the game folder the installation went into.
  const MemberSums members = ReadMemberSums(ArchivePath);
  bool addOnsThere = members.empty();
  for (const std::string& rel : recordLines_) {
    if (UseOfLine(rel) == LineUse::File && IsAddOnsFile(JoinPath(GameDir, rel), rel, members))
      addOnsThere = true;
  }
  if (!addOnsThere) return true;
  ErrorState = error_state::kRecordDoesNotFit;
  return false;
}

void TForm1::FollowJournalWrittenHere(const JournalContents& journal,
                                      const JournalContents& mirror) {
  const JournalContents followed =
      mirror.installerId == journal.installerId ? BetterCopy(journal, mirror) : journal;
  undoWay_ = UndoWay::Journal;
  journalEntries_ = followed.entries;
  uncertain_ = followed.damaged;
  keepBackupFolder_ = followed.backupFolderFound;
}

bool TForm1::PlanJournalOfElsewhere(const JournalContents& journal) {
  const JournalContents mirror = ReadJournal(MirrorJournalPath(InstallerDir));
  if (journal.installerId.empty()) {
    ErrorState = error_state::kAlreadyInstalled;
    return false;
  }
  if (!WrittenHere(journal, mirror) && InstallerFolderStillThere(journal)) {
    messagePath_ = journal.installerFolder;
    ErrorState = error_state::kOtherInstallerFolder;
    return false;
  }
  if (!SameAddOn(journal.entries, manifestLines_)) {
    ErrorState = error_state::kNotThisAddOn;
    return false;
  }
  undoWay_ = UndoWay::Journal;
  journalEntries_ = journal.entries;
  uncertain_ = journal.damaged;
  keepBackupFolder_ = journal.backupFolderFound;
  gameJournalPresent_ = true;
  mirrorPresent_ = mirror.present && mirror.installerId == journal.installerId;
  return true;
}

bool TForm1::ChooseMovedGameFolder(plat::FolderLock& lock) {
  OpenDialog1.FileName.clear();
  if (!OpenDialog1.Execute() || !IsGameExecutable(OpenDialog1.FileName)) return false;
  const std::string chosen = FolderOfPath(OpenDialog1.FileName);
  const plat::ErrorCode locked = lock.Add(chosen);
  if (locked == plat::kSharingViolation) {
    ErrorState = error_state::kRunInProgress;
    errormess();
    return false;
  }
  const JournalContents mirror = ReadJournal(MirrorJournalPath(InstallerDir));
  const JournalContents journal =
      locked == plat::kOk ? ReadJournal(JournalPath(chosen)) : JournalContents{};
  if (!WrittenHere(journal, mirror)) {
    messagePath_ = chosen;
    ErrorState = error_state::kNoInstallationInChosenFolder;
    errormess();
    return false;
  }
  GameDir = chosen;
  FollowJournalWrittenHere(journal, mirror);
  gameJournalPresent_ = true;
  mirrorPresent_ = mirror.present;
  recordHeadComplete_ = true;
  ErrorState = error_state::kNone;
  return true;
}

void TForm1::delete_qor() {
  for (ui::TControl* control : std::initializer_list<ui::TControl*>{
           &Button1, &Button2, &Button3, &Button4, &Button5, &Button6, &Label1, &Button7, &Button8,
           &Button9, &Memo1})
    control->Hide();
  Memo2.Show();
  LastRun = RunOutcome::Complete;
  try {
    int slot = 0;
    WriteLog(slot++, "Deinstalliere VT2 Qorvane...");
    // From here on the game folder goes back: a start after a cut says so.
    const JournalEntry begun{JournalKind::UninstallBegun, std::string()};
    if (gameJournalPresent_) AppendToJournal(JournalPath(GameDir), begun);
    if (mirrorPresent_) AppendToJournal(MirrorJournalPath(InstallerDir), begun);

    // The log names every manifest file; what is deleted is what the installation put there.
    for (const std::string& rel : manifestLines_) {
      const std::string entry = "L\xF6sche " + JoinPath(GameDir, rel);
      const bool invalid = UseOfLine(rel) == LineUse::Invalid;
      WriteLog(slot++, invalid ? Skipped(entry) : entry);
      if (invalid) LastRun = RunOutcome::Incomplete;
    }

    WriteLog(slot++, "Wiederherstellen der Original-Dateien...");
    for (const std::string& rel : recordLines_) {
      if (UseOfLine(rel) != LineUse::Invalid) continue;
      WriteLog(slot++, Skipped(rel));
      LastRun = RunOutcome::Incomplete;
    }
    Recovery recovery(GameDir);
    std::vector<LeftFile> left;
    if (undoWay_ == UndoWay::Journal) recovery.Undo(journalEntries_);
    if (undoWay_ != UndoWay::Nothing) {
      // Every original the record lists comes back, and where the journal lost lines, the
      // backup tree and the archive tell what they said.
      left = recovery.UndoUnannounced(uncertain_ ? manifestLines_ : std::vector<std::string>(),
                                      recordLines_, journalEntries_,
                                      uncertain_ ? ReadMemberSums(ArchivePath) : MemberSums());
    }
    recovery.SyncChanges();
    for (const LeftFile& file : left) {
      WriteLog(slot++, (file.originalMissing ? "Original fehlt, nicht gel\xF6scht: "
                                             : "Nicht gel\xF6scht, nicht die Datei von VT2 "
                                               "Qorvane: ") +
                           JoinPath(GameDir, file.rel));
      LastRun = RunOutcome::Incomplete;
    }

    FinishUninstall();
    WriteLog(slot, LastRun == RunOutcome::Complete ? kLogDone : kLogIncomplete);
  } catch (...) {
    LastRun = RunOutcome::Failed;
    // The record and the journal stay, telling what is still to restore; the way back is the
    // OK button, and the uninstallation can run again.
    Button10.Show();
    throw;
  }
  Button10.Show();
  if (LastRun == RunOutcome::Incomplete) {
    backend().ShowMessage(ApplicationTitle,
                          "Die Deinstallation ist unvollst\xE4ndig: Nicht alle Dateien konnten "
                          "gel\xF6scht oder wiederhergestellt werden.\n\rWelche es sind, steht im "
                          "Protokoll.");
  }
}

// The originals are back and synced. What is left goes so that a crash at any moment leaves a
// state the next run completes: the record cut to its first line, then the journal and the
// backup folder, then the record, and last the journal's copy beside it (so that a start in
// between finds no record, and no installation that looks finished).
void TForm1::FinishUninstall() {
  ChangedFolders changed;
  if (recordHeadComplete_ && IsFolder(AttributesOf(GameDir))) {
    const std::string backupRoot = BackupFolderPath(GameDir);
    if (undoWay_ != UndoWay::Nothing && AttributesOf(RecordPath))
      CutRecordToGameFolder(RecordPath, recordHead_);
    if (gameJournalPresent_) {
      DeleteRunFile(JournalPath(GameDir));
      changed.Left(backupRoot);
    }
    // The installation makes the backup folder even when it keeps no original; with nothing
    // (left) in it, it goes too, unless it was there before.
    if (!keepBackupFolder_ && RemoveEmptyFolder(backupRoot)) changed.Left(GameDir);
    changed.Sync();
  }
  // A failure to delete the record is passed over; the journal's copy then stays, so that the
  // next start tells that the uninstallation is still to finish.
  const plat::ErrorCode deleted = plat::DeleteFile(RecordPath);
  Check(plat::SyncFolder(InstallerDir));
  if (deleted != plat::kOk && deleted != plat::kFileNotFound) return;
  if (mirrorPresent_) {
    DeleteRunFile(MirrorJournalPath(InstallerDir));
    Check(plat::SyncFolder(InstallerDir));
  }
}

}  // namespace app
