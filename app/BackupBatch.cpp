#include "app/BackupBatch.h"

#include <algorithm>
#include <utility>

#include "app/vt2qor.h"

namespace app {

using installfiles::BackupFilePath;
using installfiles::BackupFolderPath;
using installfiles::FileKey;
using installfiles::JoinPath;
using installfiles::TextFileWriter;

BackupBatch::BackupBatch(std::string gameDir, JournalWriter& journal, TextFileWriter& record)
    : gameDir_(std::move(gameDir)),
      backupRoot_(BackupFolderPath(gameDir_)),
      journal_(journal),
      record_(record) {}

bool BackupBatch::Plan(const std::string& rel) {
  const std::string key = FileKey(rel);
  if (handledFiles_.contains(key)) return true;
  const std::optional<std::uint32_t> game = AttributesOf(JoinPath(gameDir_, rel));
  if (IsFolder(game)) return false;
  const std::optional<std::uint32_t> kept = AttributesOf(BackupFilePath(gameDir_, rel));
  if (IsFolder(kept)) return false;
  handledFiles_.insert(key);

  PlanFolders(gameDir_, rel, knownGameFolders_, gameFolders_, /*journaled=*/true);
  if (kept) {
    // An original already in the backup tree stays the one restored; the game's file is left
    // for the engine to replace.
    journal_.Add({JournalKind::Kept, rel});
    record_.AddLine(rel);
  } else if (game) {
    journal_.Add({JournalKind::Moved, rel});
    record_.AddLine(rel);
    // Backup folders need no intent of their own: each one is a folder of a moved file's
    // backup path, and the uninstallation removes those folders when they are empty.
    PlanFolders(backupRoot_, rel, knownBackupFolders_, backupFolders_, /*journaled=*/false);
    moves_.push_back(rel);
  } else {
    journal_.Add({JournalKind::New, rel});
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
    if (journaled) journal_.Add({JournalKind::Folder, folder});
    made.push_back(path);
  }
}

void BackupBatch::Carry() {
  journal_.Commit();
  record_.Commit();

  ChangedFolders changed;
  for (const std::vector<std::string>* folders : {&gameFolders_, &backupFolders_}) {
    for (const std::string& folder : *folders) {
      MakeFolder(folder);
      changed.AddParentOf(folder);
    }
  }
  for (const std::string& rel : moves_) {
    const std::string original = JoinPath(gameDir_, rel);
    const std::string backup = BackupFilePath(gameDir_, rel);
    MoveWithinGame(original, backup);
    changed.AddParentOf(original);
    changed.AddParentOf(backup);
  }
  changed.Sync();
  gameFolders_.clear();
  backupFolders_.clear();
  moves_.clear();
}

}  // namespace app
