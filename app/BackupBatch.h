// The installation's backup step, a batch of manifest lines at a time. Each line's file is
// classified first: moved (the game has it) or new. Then the batch's intents go to the journals
// and its moved files to the install record, all flushed to the disk; only then are the game's
// new sub-folders and the backup folders made and the originals moved, and the folders they
// arrived in and left synced, in that order (FileSteps.h), before the engine writes the batch's
// files.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/FileSteps.h"
#include "app/RunJournal.h"
#include "installfiles/InstallFiles.h"

namespace app {

class BackupBatch {
 public:
  // journals: every copy of the run journal, each given every intent.
  BackupBatch(std::string gameDir, std::vector<JournalWriter*> journals,
              installfiles::TextFileWriter& record);

  // Classifies the file of a line whose use is LineUse::File and announces what the batch will
  // do for it. False when the line names a folder, in the game or in the backup tree: such a
  // line is invalid and nothing is announced. A file an earlier line of the run already
  // handled is announced once only. The backup tree holds nothing the run did not put there
  // (the installation starts only with an empty one); a backup already there for the file
  // raises plat::EInOutError (kFileExists). Raises plat::EInOutError.
  bool Plan(const std::string& rel);
  // Makes the batch's intents durable, then its folders and moves, and syncs the folders the
  // originals arrived in, then those they left. Raises plat::EInOutError, EFCantMove.
  void Carry();

 private:
  // Announces each missing folder of rel's folder part below root (outermost first) into made.
  void PlanFolders(const std::string& root, const std::string& rel, std::set<std::string>& known,
                   std::vector<std::string>& made, bool journaled);
  void Announce(const JournalEntry& entry);

  std::string gameDir_;
  std::string backupRoot_;
  std::vector<JournalWriter*> journals_;
  installfiles::TextFileWriter& record_;
  std::set<std::string> handledFiles_;
  std::set<std::string> knownGameFolders_;
  std::set<std::string> knownBackupFolders_;
  // What Carry does, in order: folders to make (full paths), files to move (original, backup).
  std::vector<std::string> gameFolders_;
  std::vector<std::string> backupFolders_;
  std::vector<std::pair<std::string, std::string>> moves_;
};

}  // namespace app
