#include "app/Recovery.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/vt2qor.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"
#include "unzip/Crc32.h"
#include "unzip/Unzip.h"

namespace app {

using installfiles::BackupFilePath;
using installfiles::BackupFolderPath;
using installfiles::FileKey;
using installfiles::JoinPath;
using installfiles::LineUse;
using installfiles::UseOfLine;

namespace {

bool NamesFile(const JournalEntry& entry) {
  return UseOfLine(entry.text) == LineUse::File;
}

bool IsFile(const std::optional<std::uint32_t>& attributes) {
  return attributes && !IsFolder(attributes);
}

// The name a copy cut short was to take: its own, less the copy's suffix.
std::string MoveTarget(const std::string& copy) {
  const std::string name = NameOnDisk(copy);
  const std::size_t suffix = std::strlen(plat::kMoveCopySuffix);
  return WithName(copy, name.size() > suffix ? name.substr(0, name.size() - suffix) : name);
}

// Whether the file's size and CRC-32 are those of one of the candidates. Raises
// plat::EInOutError when the file cannot be read.
bool MatchesMember(const std::string& path,
                   const std::vector<std::pair<std::int64_t, std::uint32_t>>& candidates) {
  plat::File file;
  Check(file.Open(path, plat::File::Access::Read));
  std::int64_t size = 0;
  Check(file.Size(size));
  if (std::none_of(candidates.begin(), candidates.end(),
                   [&](const auto& member) { return member.first == size; }))
    return false;
  std::uint32_t crc = 0;
  unzip::ResetCrc(crc);
  std::vector<std::uint8_t> block(1 << 16);
  for (;;) {
    std::uint32_t got = 0;
    Check(file.Read(block.data(), static_cast<std::uint32_t>(block.size()), got));
    if (got == 0) break;
    crc = unzip::AdvanceCrc(crc, block.data(), got);
  }
  unzip::FinishCrc(crc);
  return std::any_of(candidates.begin(), candidates.end(), [&](const auto& member) {
    return member.first == size && member.second == crc;
  });
}

}  // namespace

MemberSums ReadMemberSums(const std::string& archivePath) {
  MemberSums sums;
  unzip::DirectoryScan scan;
  try {
    for (std::int32_t result = unzip::OpenDirectory(archivePath.c_str(), scan);
         result == unzip::zrOk; result = unzip::NextDirectoryEntry(scan)) {
      sums[FileKey(scan.Name)].emplace_back(static_cast<std::int64_t>(scan.Size), scan.Crc);
    }
  } catch (const plat::EInOutError&) {
    // An archive that cannot be read tells nothing: every file it would name stays.
    sums.clear();
  }
  unzip::CloseDirectory(scan);
  return sums;
}

bool IsAddOnsFile(const std::string& path, const std::string& rel, const MemberSums& members) {
  const auto member = members.find(FileKey(rel));
  return member != members.end() && IsFile(AttributesOf(path)) &&
         MatchesMember(path, member->second);
}

Recovery::Recovery(std::string gameDir) : gameDir_(std::move(gameDir)) {}

void Recovery::Undo(const std::vector<JournalEntry>& entries) {
  // The engine's file being written over an existing one leaves at most a file of its own
  // name; it is never the only copy of anything.
  std::vector<std::string> files;
  for (const JournalEntry& entry : entries) {
    if (NamesFile(entry) && entry.kind != JournalKind::Folder) {
      files.push_back(JoinPath(gameDir_, entry.text));
    }
  }
  Check(unzip::DeletePartialFiles(files));
  std::vector<std::string> moved;
  for (const JournalEntry& entry : entries) {
    if (!NamesFile(entry) || entry.kind == JournalKind::Folder) continue;
    const std::string file = JoinPath(gameDir_, entry.text);
    changed_.LeftParentOf(file);
    if (entry.kind == JournalKind::New)
      DeleteRunFile(file);
    else
      moved.push_back(entry.text);
  }
  RestoreOriginals(moved);
  // Folders the run made, deepest last made first; one that holds something stays.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->kind != JournalKind::Folder || !NamesFile(*entry)) continue;
    const std::string folder = JoinPath(gameDir_, entry->text);
    if (RemoveEmptyFolder(folder)) changed_.LeftParentOf(folder);
  }
}

Recovery::Settled Recovery::SettleCutMove(const std::string& rel) {
  const std::string kept = BackupFilePath(gameDir_, rel);
  const std::string file = JoinPath(gameDir_, rel);
  const std::string keptCopy = kept + plat::kMoveCopySuffix;
  const std::string fileCopy = file + plat::kMoveCopySuffix;
  bool keptThere = IsFile(AttributesOf(kept));
  if (!keptThere) {
    if (IsFile(AttributesOf(fileCopy))) {
      // A restore across file systems deletes the backup copy only once its own copy has the
      // game's name on the disk: this copy, synced before, is the original, and the game's
      // file beside it the add-on's (gone from the disk before the copy takes a name that may
      // differ from its in case).
      DeleteRunFile(file);
      changed_.LeftParentOf(file);
      changed_.Sync();
      MoveWithinGame(fileCopy, MoveTarget(fileCopy));
      changed_.ArrivedAtParentOf(file);
      DeleteRunFile(keptCopy);
      return Settled::Restored;
    }
    if (IsFile(AttributesOf(keptCopy)) && !AttributesOf(file)) {
      // A backup across file systems cut short after its source was deleted: the copy is the
      // original.
      MoveWithinGame(keptCopy, MoveTarget(keptCopy));
      changed_.ArrivedAtParentOf(kept);
      keptThere = true;
    }
  }
  // Any copy left now has its source, whole, beside it.
  DeleteRunFile(keptCopy);
  DeleteRunFile(fileCopy);
  return keptThere ? Settled::BackupThere : Settled::NoBackup;
}

std::set<std::string> Recovery::RestoreOriginals(const std::vector<std::string>& rels) {
  std::set<std::string> back;
  std::vector<std::pair<std::string, bool>> toMove;
  for (const std::string& rel : rels) {
    if (!back.insert(FileKey(rel)).second) continue;
    const Settled settled = SettleCutMove(rel);
    if (settled == Settled::NoBackup) back.erase(FileKey(rel));
    if (settled == Settled::BackupThere) {
      const std::string file = JoinPath(gameDir_, rel);
      DeleteRunFile(file);
      changed_.LeftParentOf(file);
    }
    toMove.emplace_back(rel, settled == Settled::BackupThere);
  }
  changed_.Sync();
  for (const auto& [rel, copyThere] : toMove) MoveBack(rel, copyThere);
  return back;
}

void Recovery::MoveBack(const std::string& rel, bool copyThere) {
  if (copyThere) {
    const std::string kept = BackupFilePath(gameDir_, rel);
    // Under the original's own name, which may differ in case from the line's.
    MoveWithinGame(kept, WithName(JoinPath(gameDir_, rel), NameOnDisk(kept)));
    changed_.ArrivedAtParentOf(JoinPath(gameDir_, rel));
    changed_.LeftParentOf(kept);
  }
  // A folder that still holds something stays. '/' separates components as '\' does.
  std::string path = rel;
  std::replace(path.begin(), path.end(), '/', '\\');
  for (std::string folder = SplitLastComponent(path).first; !folder.empty();
       folder = SplitLastComponent(folder).first) {
    if (RemoveEmptyFolder(BackupFilePath(gameDir_, folder)))
      changed_.LeftParentOf(BackupFilePath(gameDir_, folder));
  }
}

std::vector<LeftFile> Recovery::UndoUnannounced(const std::vector<std::string>& manifestLines,
                                                const std::vector<std::string>& recordLines,
                                                const std::vector<JournalEntry>& announced,
                                                const MemberSums& members) {
  std::set<std::string> done;
  for (const JournalEntry& entry : announced)
    if (entry.kind != JournalKind::Folder) done.insert(FileKey(entry.text));
  // Recorded as moved, yet without a backup copy: the game's file is the original put back
  // before, unless it is the add-on's.
  std::vector<std::string> candidates;
  std::set<std::string> recorded;
  for (const std::string& rel : recordLines) {
    if (UseOfLine(rel) != LineUse::File || done.contains(FileKey(rel))) continue;
    candidates.push_back(rel);
    recorded.insert(FileKey(rel));
  }
  for (const std::string& rel : manifestLines)
    if (UseOfLine(rel) == LineUse::File && !done.contains(FileKey(rel))) candidates.push_back(rel);
  const std::set<std::string> back = RestoreOriginals(candidates);
  done.insert(back.begin(), back.end());
  std::set<std::string> recordedWithoutCopy;
  for (const std::string& key : recorded)
    if (!back.contains(key)) recordedWithoutCopy.insert(key);

  std::vector<LeftFile> left;
  std::vector<std::string> files;  // whose partial files the engine may have left
  for (const std::string& rel : manifestLines) {
    if (UseOfLine(rel) != LineUse::File || !done.insert(FileKey(rel)).second) continue;
    const std::string file = JoinPath(gameDir_, rel);
    files.push_back(file);
    changed_.LeftParentOf(file);
    if (!IsFile(AttributesOf(file))) continue;
    const bool addOns = IsAddOnsFile(file, rel, members);
    const bool recorded = recordedWithoutCopy.contains(FileKey(rel));
    if (addOns && !recorded) {
      DeleteRunFile(file);
      RemoveEmptyGameFolders(rel);
    } else if (addOns || !recorded) {
      left.push_back({rel, addOns});
    }
  }
  Check(unzip::DeletePartialFiles(files));
  return left;
}

void Recovery::RemoveEmptyGameFolders(const std::string& rel) {
  std::string path = rel;
  std::replace(path.begin(), path.end(), '/', '\\');
  for (std::string folder = SplitLastComponent(path).first; !folder.empty();
       folder = SplitLastComponent(folder).first) {
    if (UseOfLine(folder) != LineUse::File) break;
    const std::string full = JoinPath(gameDir_, folder);
    if (!RemoveEmptyFolder(full)) break;
    changed_.LeftParentOf(full);
  }
}

}  // namespace app
