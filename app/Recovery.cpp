#include "app/Recovery.h"

#include <algorithm>
#include <utility>

#include "app/vt2qor.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"
#include "unzip/Unzip.h"

namespace app {

using installfiles::BackupFilePath;
using installfiles::BackupFolderPath;
using installfiles::JoinPath;
using installfiles::LineUse;
using installfiles::UseOfLine;

namespace {

bool NamesFile(const JournalEntry& entry) {
  return entry.kind != JournalKind::Installer && UseOfLine(entry.text) == LineUse::File;
}

}  // namespace

Recovery::Recovery(std::string gameDir) : gameDir_(std::move(gameDir)) {}

void Recovery::Undo(const std::vector<JournalEntry>& entries) {
  for (const JournalEntry& entry : entries) {
    if (!NamesFile(entry) || entry.kind == JournalKind::Folder) continue;
    const std::string file = JoinPath(gameDir_, entry.text);
    // The engine's file being written over an existing one, and a move between file systems,
    // each leave at most a file of their own name.
    DeleteRunFile(file + unzip::kPartialSuffix);
    if (entry.kind == JournalKind::New) {
      DeleteRunFile(file);
      changed_.AddParentOf(file);
      continue;
    }
    DeleteRunFile(file + plat::kMoveCopySuffix);
    DeleteRunFile(BackupFilePath(gameDir_, entry.text) + plat::kMoveCopySuffix);
    RestoreOriginal(entry.text);
  }
  // Folders the run made, deepest last made first; one that holds something stays.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->kind != JournalKind::Folder || !NamesFile(*entry)) continue;
    const std::string folder = JoinPath(gameDir_, entry->text);
    if (RemoveEmptyFolder(folder)) changed_.AddParentOf(folder);
  }
  changed_.Sync();
}

void Recovery::RestoreOriginal(const std::string& rel) {
  const std::string kept = BackupFilePath(gameDir_, rel);
  const std::optional<std::uint32_t> attributes = AttributesOf(kept);
  if (attributes && !IsFolder(attributes)) {
    const std::string file = JoinPath(gameDir_, rel);
    DeleteRunFile(file);
    MoveWithinGame(kept, file);
    changed_.AddParentOf(file);
    changed_.AddParentOf(kept);
  }
  // A folder that still holds something stays. '/' separates components as '\' does.
  std::string path = rel;
  std::replace(path.begin(), path.end(), '/', '\\');
  for (std::string folder = SplitLastComponent(path).first; !folder.empty();
       folder = SplitLastComponent(folder).first) {
    if (RemoveEmptyFolder(BackupFilePath(gameDir_, folder)))
      changed_.AddParentOf(BackupFilePath(gameDir_, folder));
  }
  if (RemoveEmptyFolder(BackupFolderPath(gameDir_))) changed_.Add(gameDir_);
}

}  // namespace app
