#include "app/BackupBatch.h"

#include <algorithm>
#include <utility>

#include "app/vt2qor.h"
#include "fileservices/Errors.h"

namespace app {

using installfiles::BackupFilePath;
using installfiles::BackupFolderPath;
using installfiles::FileKey;
using installfiles::JoinPath;
using installfiles::TextFileWriter;

BackupBatch::BackupBatch(std::string gameDir, std::vector<JournalWriter*> journals,
                         TextFileWriter& record)
    : gameDir_(std::move(gameDir)),
      backupRoot_(BackupFolderPath(gameDir_)),
      journals_(std::move(journals)),
      record_(record) {}

void BackupBatch::Announce(const JournalEntry& entry) {
  for (JournalWriter* journal : journals_) journal->Add(entry);
}

bool BackupBatch::Plan(const std::string& rel) {
  const std::string key = FileKey(rel);
  if (handledFiles_.contains(key)) return true;
  const std::string original = JoinPath(gameDir_, rel);
  const std::optional<std::uint32_t> game = AttributesOf(original);
  if (IsFolder(game)) return false;
  const std::string backup = BackupFilePath(gameDir_, rel);
  const std::optional<std::uint32_t> kept = AttributesOf(backup);
  if (IsFolder(kept)) return false;
  if (kept) throw plat::EInOutError(plat::kFileExists);
  handledFiles_.insert(key);

  PlanFolders(gameDir_, rel, knownGameFolders_, gameFolders_, /*journaled=*/true);
  if (game) {
    Announce({JournalKind::Moved, rel});
    record_.AddLine(rel);
    // Backup folders need no intent of their own: each one is a folder of a moved file's
    // backup path, and the uninstallation removes those folders when they are empty.
    PlanFolders(backupRoot_, rel, knownBackupFolders_, backupFolders_, /*journaled=*/false);
    // The original is kept, and comes back, under the name it has on the disk, which may
    // differ in case from the line's.
    moves_.emplace_back(original, WithName(backup, NameOnDisk(original)));
  } else {
    Announce({JournalKind::New, rel});
  }
  return true;
}

void BackupBatch::PlanFolders(const std::string& root, const std::string& rel,
                              std::set<std::string>& known, std::vector<std::string>& made,
                              bool journaled) {
  // '/' separates components as '\' does.
  std::string rest = rel;
  std::replace(rest.begin(), rest.end(), '/', '\\');
  std::string folder;
  for (;;) {
    const FirstComponent split = SplitFirstComponent(rest);
    if (split.last) break;
    folder = folder.empty() ? split.head : folder + "\\" + split.head;
    rest = split.rest;
    if (split.head.empty() || split.head == ".") continue;
    if (!known.insert(FileKey(folder)).second) continue;
    const std::string path = JoinPath(root, folder);
    if (AttributesOf(path)) continue;
    if (journaled) Announce({JournalKind::Folder, folder});
    made.push_back(path);
  }
}

void BackupBatch::Carry() {
  for (JournalWriter* journal : journals_) journal->Commit();
  record_.Commit();

  // The game's new sub-folders hold only the add-on's files, made durable with them at the end
  // of the run. The moves are synced now, the backup folders they arrived in first: from here
  // on each original is on the disk in the backup tree and nowhere else.
  // A backup folder's own entry is on the disk before anything moves into it.
  ChangedFolders changed;
  for (const std::string& folder : gameFolders_) MakeFolder(folder);
  for (const std::string& folder : backupFolders_) {
    MakeFolder(folder);
    changed.ArrivedAtParentOf(folder);
  }
  changed.Sync();
  for (const auto& [original, backup] : moves_) {
    MoveWithinGame(original, backup);
    changed.ArrivedAtParentOf(backup);
    changed.LeftParentOf(original);
  }
  changed.Sync();
  gameFolders_.clear();
  backupFolders_.clear();
  moves_.clear();
}

}  // namespace app
