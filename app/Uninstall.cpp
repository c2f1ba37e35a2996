// Uninstallation: confirmation, the check that the manifest and the install record can be read,
// and the run that deletes the add-on's files, moves the kept originals back and tidies up the
// backup tree.
#include <cassert>
#include <memory>

#include "app/InstallFiles.h"
#include "app/vt2qor.h"
#include "fileservices/Errors.h"
#include "fileservices/FmxUtils.h"
#include "platform/os/Os.h"

namespace app {

namespace {

// A manifest or record line may only name a file below the game folder: a line that is
// absolute, carries a drive or climbs out with "..", or a game folder that is empty (which
// would root the line at the drive), is never used to delete or move anything.
bool StaysInGameFolder(const std::string& gameDir, const std::string& rel) {
  return !gameDir.empty() && plat::StaysInside(rel);
}

// The log keeps a refused line in its own slot, marked.
std::string Skipped(const std::string& entry) {
  return entry +
         " \xDC"
         "bersprungen: ung\xFCltiger Pfad!";
}

}  // namespace

void TForm1::uninstall() {
  if (!backend().Confirm("Best\xE4tigen", "Soll VT2 Qorvane wirklich deinstalliert werden?"))
    return;
  CheckUninstallFiles();
  if (ErrorState != 0) {
    CloseRunFiles();
    errormess();
    return;
  }
  delete_qor();
}

void TForm1::CheckUninstallFiles() {
  ErrorState = 0;
  try {
    ManifestFile = std::make_unique<TextFileReader>(ManifestPath);
  } catch (const plat::EInOutError&) {
    ErrorState = 6;
  }
  try {
    RecordFile = std::make_unique<TextFileReader>(RecordPath);
  } catch (const plat::EInOutError&) {
    ErrorState = 7;
  }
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

    ManifestFile->ReadLine();
    while (!ManifestFile->Eof()) {
      const std::string rel = ManifestFile->ReadLine();
      const std::string file = JoinPath(GameDir, rel);
      if (!StaysInGameFolder(GameDir, rel)) {
        WriteLog(slot++, Skipped("L\xF6sche " + file));
        LastRun = RunOutcome::Incomplete;
        continue;
      }
      WriteLog(slot++, "L\xF6sche " + file);
      plat::DeleteFile(file);  // a missing or undeletable file is passed over
    }

    RecordFile->ReadLine();
    WriteLog(slot++, "Wiederherstellen der Original-Dateien...");
    while (!RecordFile->Eof()) {
      const std::string rel = RecordFile->ReadLine();
      if (!StaysInGameFolder(GameDir, rel)) {
        WriteLog(slot++, Skipped(rel));
        LastRun = RunOutcome::Incomplete;
        continue;
      }
      RestoreOriginal(GameDir, rel);
    }
    // The installation makes the backup folder for every file it handles, even when it kept no
    // original; with nothing to restore it is empty now and goes too.
    if (!GameDir.empty()) plat::RemoveFolder(BackupFolderPath(GameDir));

    RecordFile->Close();
    ManifestFile->Close();
    CloseRunFiles();
    plat::DeleteFile(RecordPath);  // a failure is passed over
    WriteLog(slot, "Fertig.");
  } catch (...) {
    // The record stays, listing what is still to restore; the way back is the OK button.
    LastRun = RunOutcome::Failed;
    CloseRunFiles();
    Button10.Show();
    throw;
  }
  Button10.Show();
}

void TForm1::RestoreOriginal(const std::string& dir, const std::string& rel) {
  if (!StaysInGameFolder(dir, rel)) return;
  const std::string kept = BackupFilePath(dir, rel);
  if (plat::Exists(kept)) fileservices::RelocateFile(kept, JoinPath(dir, rel));

  // Removal fails harmlessly on a folder that still holds something or is already gone.
  for (std::string folder = SplitLastComponent(rel).first; !folder.empty();
       folder = SplitLastComponent(folder).first)
    plat::RemoveFolder(BackupFilePath(dir, folder));
  plat::RemoveFolder(BackupFolderPath(dir));
}

}  // namespace app
