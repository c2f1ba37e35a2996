// Bringing the game folder back to its state before an installation: from the run journal,
// whatever the moment the installation (or an earlier uninstallation) stopped, and, where no
// journal or only a damaged one tells what the installation did, from the install record, the
// backup tree and the archive.
//
// What the folder itself shows decides each step, so every step may run again: an original
// whose backup copy qorbackup\rel exists has not been put back yet, and the game's file rel is
// then the add-on's; once the copy is moved back (one rename) the game's file is the original
// and stays. An original never moved has no backup copy and is left alone. A move between file
// systems cut short leaves a copy under its name + ".qormove" (Os.h): while the source is there
// the copy is deleted, and where the copy is all that is left the move is completed.
//
// Every step keeps the durability order of FileSteps.h: a restored original's game folder is
// synced before the backup folder it left.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/FileSteps.h"
#include "app/RunJournal.h"

namespace app {

// A manifest file an uninstallation left in the game folder, for the log.
struct LeftFile {
  std::string rel;
  // The record lists the file as moved, its backup copy is gone, and the game's file is the
  // add-on's: the original is nowhere to restore from. Otherwise the file is not the add-on's.
  bool originalMissing = false;
};

// The size and CRC-32 of each member of an archive, by the key of its name (FileKey), as its
// central directory gives them. Empty when the archive cannot be read.
using MemberSums = std::map<std::string, std::vector<std::pair<std::int64_t, std::uint32_t>>>;
MemberSums ReadMemberSums(const std::string& archivePath);
// Whether the file at path is the add-on's file for the manifest line rel: a file whose size and
// CRC-32 are those of its member. Raises plat::EInOutError when the file cannot be read.
bool IsAddOnsFile(const std::string& path, const std::string& rel, const MemberSums& members);

class Recovery {
 public:
  explicit Recovery(std::string gameDir);

  // Undoes everything a journal announces: the add-on's files deleted (with what a write cut
  // short left beside them), the originals moved back, the folders the run made removed when
  // empty. Raises plat::EInOutError, EFCantMove.
  void Undo(const std::vector<JournalEntry>& entries);
  // Restores the originals of recorded files, in two steps that every file goes through
  // together: a move cut short completed or cleared and, where the backup copy exists, the
  // game's file deleted, all synced; then each copy moved back under the name it has in the
  // backup tree (which may differ in case from the game's file deleted before: were that
  // deletion not on the disk first, a cut could leave both), and the backup folders of rel that
  // became empty removed. The keys of the files whose original came back (or is back).
  std::set<std::string> RestoreOriginals(const std::vector<std::string>& rels);
  // For the manifest files no valid journal line names (all of them when there is no journal):
  // the originals that the record lists or the backup tree holds are restored; of the others, a
  // file whose size and CRC-32 are those of its member is the add-on's and is deleted, with the
  // sub-folders that became empty on its path; every other file stays and is returned.
  std::vector<LeftFile> UndoUnannounced(const std::vector<std::string>& manifestLines,
                                        const std::vector<std::string>& recordLines,
                                        const std::vector<JournalEntry>& announced,
                                        const MemberSums& members);
  // Syncs the folders whose entries the steps so far changed, in the order above.
  void SyncChanges() { changed_.Sync(); }

 private:
  // A move of rel's original between file systems cut short: completed where its copy is the
  // only one left, cleared where the source is still whole.
  enum class Settled {
    BackupThere,  // the backup copy exists: it is to be moved back
    Restored,     // the original is back in the game folder
    NoBackup,     // there is no backup copy of rel
  };
  Settled SettleCutMove(const std::string& rel);
  // Moves rel's backup copy back and removes the backup folders that became empty.
  void MoveBack(const std::string& rel, bool copyThere);
  // Removes the game sub-folders on rel's path that are empty, deepest first.
  void RemoveEmptyGameFolders(const std::string& rel);

  std::string gameDir_;
  ChangedFolders changed_;
};

}  // namespace app
