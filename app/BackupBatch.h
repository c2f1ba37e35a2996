// The installation's backup step, a batch of manifest lines at a time. Each line's file is
// classified first: moved (the game has it, the backup tree does not), kept (the backup tree
// already holds an original for it) or new. Then the batch's intents go to the journal and its
// moved and kept files to the install record, both flushed to the disk once; only then are the
// game's new sub-folders and the backup folders made and the originals moved, and the folders
// whose entries changed are synced before the engine writes the batch's files.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/FileSteps.h"
#include "app/RunJournal.h"
#include "installfiles/InstallFiles.h"

namespace app {

class BackupBatch {
 public:
  BackupBatch(std::string gameDir, JournalWriter& journal, installfiles::TextFileWriter& record);

  // Classifies the file of a line whose use is LineUse::File and announces what the batch will
  // do for it. False when the line names a folder, in the game or in the backup tree: such a
  // line is invalid and nothing is announced. A file an earlier line of the run already
  // handled is announced once only. Raises plat::EInOutError.
  bool Plan(const std::string& rel);
  // Makes the batch's intents durable, then its folders and moves, and syncs the changes.
  // Raises plat::EInOutError, EFCantMove.
  void Carry();

 private:
  // Announces each missing folder of rel's folder part below root (outermost first) into made.
  void PlanFolders(const std::string& root, const std::string& rel, std::set<std::string>& known,
                   std::vector<std::string>& made, bool journaled);

  std::string gameDir_;
  std::string backupRoot_;
  JournalWriter& journal_;
  installfiles::TextFileWriter& record_;
  std::set<std::string> handledFiles_;
  std::set<std::string> knownGameFolders_;
  std::set<std::string> knownBackupFolders_;
  // What Carry does, in order: folders to make (full paths), files to move (rel).
  std::vector<std::string> gameFolders_;
  std::vector<std::string> backupFolders_;
  std::vector<std::string> moves_;
};

}  // namespace app
