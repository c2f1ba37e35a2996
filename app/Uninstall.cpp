// Uninstallation: confirmation, the run lock, the check that the manifest and the install record
// can be read, the choice of what to follow (the run journal, or the record of an installation
// that kept none), and the run that deletes the add-on's files, moves the kept originals back
// and tidies up.
#include <cassert>
#include <memory>

#include "app/FileSteps.h"
#include "app/Recovery.h"
#include "app/RunJournal.h"
#include "app/vt2qor.h"
#include "fileservices/Errors.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"

namespace app {

using installfiles::BackupFolderPath;
using installfiles::JoinPath;
using installfiles::JournalPath;
using installfiles::LineUse;
using installfiles::TextFileReader;
using installfiles::UseOfLine;

namespace {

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

}  // namespace

void TForm1::uninstall() {
  if (!backend().Confirm("Best\xE4tigen", "Soll VT2 Qorvane wirklich deinstalliert werden?"))
    return;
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
  if (!fits) {
    CloseRunFiles();
    errormess();
    return;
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

// The journal of this installer folder in the game folder decides. Without one, a record that
// lists no moved file had nothing moved (an installation cut short before its journal was
// made), and one that lists moved files is followed only where a backup tree shows that an
// installation without a journal was there; elsewhere it does not fit its game folder.
bool TForm1::ChooseUndoWay() {
  recordLines_.clear();
  journalEntries_.clear();
  journalPresent_ = false;

  RecordFile->ReadLine();  // the game folder, as init read it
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

  JournalContents journal;
  if (recordHeadComplete_) journal = ReadJournal(JournalPath(GameDir));
  const std::string installerId = ReadInstallerId(InstallerDir);
  if (journal.present && !journal.installerId.empty() && journal.installerId == installerId) {
    undoWay_ = UndoWay::Journal;
    journalEntries_ = std::move(journal.entries);
    return true;
  }
  if (!listsMovedFiles) {
    undoWay_ = UndoWay::Nothing;
    // A journal without its first line was cut short as it was made and announces nothing.
    journalPresent_ = journal.present && journal.installerId.empty();
    return true;
  }
  if (!journal.present && recordHeadComplete_ &&
      IsFolder(AttributesOf(BackupFolderPath(GameDir)))) {
    undoWay_ = UndoWay::Record;
    return true;
  }
  ErrorState = error_state::kRecordDoesNotFit;
  return false;
}

void TForm1::delete_qor() {
  assert(ManifestFile && RecordFile);  // opened by CheckUninstallFiles
  for (ui::TButton* button : {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6})
    button->Hide();
  Memo2.Show();
  LastRun = RunOutcome::Complete;
  try {
    int slot = 0;
    WriteLog(slot++, "Deinstalliere VT2 Qorvane...");

    // The log names every manifest file; what is deleted is what the installation put there.
    ManifestFile->ReadLine();
    while (!ManifestFile->Eof()) {
      const std::string rel = ManifestFile->ReadLine();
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
    if (undoWay_ == UndoWay::Journal) recovery.Undo(journalEntries_);
    if (undoWay_ == UndoWay::Record) {
      for (const std::string& rel : recordLines_)
        if (UseOfLine(rel) == LineUse::File) recovery.RestoreOriginal(rel);
      recovery.SyncChanges();
    }

    RecordFile->Close();
    ManifestFile->Close();
    CloseRunFiles();
    FinishUninstall();
    WriteLog(slot, "Fertig.");
  } catch (...) {
    LastRun = RunOutcome::Failed;
    // The record and the journal stay, telling what is still to restore; the way back is the
    // OK button, and the uninstallation can run again.
    CloseRunFiles();
    Button10.Show();
    throw;
  }
  Button10.Show();
}

// The originals are back and synced. What is left goes so that a crash at any moment leaves a
// state the next run completes: the record cut to its first line, then the journal and the
// backup folder, then the record.
void TForm1::FinishUninstall() {
  ChangedFolders changed;
  if (recordHeadComplete_) {
    const std::string backupRoot = BackupFolderPath(GameDir);
    if (undoWay_ == UndoWay::Journal) CutRecordToGameFolder(RecordPath, GameDir);
    if (undoWay_ == UndoWay::Journal || journalPresent_) {
      DeleteRunFile(JournalPath(GameDir));
      changed.Add(backupRoot);
    }
    // The installation makes the backup folder even when it keeps no original; with nothing
    // (left) in it, it goes too.
    if (RemoveEmptyFolder(backupRoot)) changed.Add(GameDir);
    changed.Sync();
  }
  plat::DeleteFile(RecordPath);  // a failure is passed over
  plat::SyncFolder(InstallerDir);
}

}  // namespace app
