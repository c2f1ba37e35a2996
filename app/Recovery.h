// Bringing the game folder back to its state before an installation: from the run journal,
// whatever the moment the installation (or an earlier uninstallation) stopped, or from an
// install record alone for an installation that kept no journal.
//
// What the folder itself shows decides each step, so every step may run again: an original
// whose backup copy qorbackup\rel exists has not been put back yet, and the game's file rel is
// then the add-on's; once the copy is moved back (one rename) the game's file is the original
// and stays. An original never moved has no backup copy and is left alone.
#pragma once

#include <string>
#include <vector>

#include "app/FileSteps.h"
#include "app/RunJournal.h"

namespace app {

class Recovery {
 public:
  explicit Recovery(std::string gameDir);

  // Undoes everything a journal announces: the add-on's files deleted (with what a write cut
  // short left beside them), the originals moved back, the folders the run made removed when
  // empty, every change synced. Raises plat::EInOutError, EFCantMove.
  void Undo(const std::vector<JournalEntry>& entries);
  // For one recorded file: when its backup copy exists, deletes the game's file and moves the
  // copy back; then removes the backup folders of rel that became empty, and the backup folder.
  void RestoreOriginal(const std::string& rel);
  // Syncs the folders whose entries the steps so far changed.
  void SyncChanges() { changed_.Sync(); }

 private:
  std::string gameDir_;
  ChangedFolders changed_;
};

}  // namespace app
