// The file operations of the installation and uninstallation runs, each raising its failure,
// and the set of folders whose entries a step changed, to be made durable before the next step
// relies on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/Os.h"

namespace app {

// Raises plat::EInOutError for a failed operation's code.
void Check(plat::ErrorCode code);

// The attributes of path; nothing when no file or folder is there. Raises
// plat::EInOutError when the answer cannot be had.
std::optional<std::uint32_t> AttributesOf(const std::string& path);
bool IsFolder(const std::optional<std::uint32_t>& attributes);

// Creates a folder; one that already exists (under another case, say) serves as well.
void MakeFolder(const std::string& path);
// Renames a file without replacing one and without copying it within a file system. A failed
// move of a read-only file raises fileservices::EFCantMove, any other failure EInOutError.
void MoveWithinGame(const std::string& from, const std::string& to);
// Deletes a file the installation put there (the add-on's, or the journal), clearing the
// read-only attribute the engine may have set from the member. A missing file or a folder is
// passed over.
void DeleteRunFile(const std::string& path);
// Removes a folder when it is empty; false when it holds something or is gone. Raises
// plat::EInOutError when the removal fails otherwise, so that the run that made the
// folder can remove it again.
bool RemoveEmptyFolder(const std::string& path);
// The folder that holds path: the characters before its last separator ('\' or '/').
std::string ParentFolder(const std::string& path);

// The durability order every step that moves a file keeps: the folder a file arrives in is
// synced before the folder it left, so that on the disk the file is always in one of them (or,
// for a moment, in both), never in neither, even on a file system that writes a rename's two
// folders independently. A folder made for a file to arrive in counts as arrived-in for its
// parent. Folders that only lost entries (a file deleted or moved away, a folder removed) need
// no order among themselves. Each folder is synced once per batch; more folders than a few are
// made durable together by one sync of their file system, as each folder's sync waits for the
// disk on its own.
class ChangedFolders {
 public:
  // How many folders at most are synced one by one; the power-cut tests lower it to follow the
  // other road with a small kit. Returns the number replaced.
  static std::size_t SetFoldersSyncedOneByOne(std::size_t count);

  // A folder that gained an entry another folder gave up, or a folder made for one.
  void Arrived(const std::string& folder);
  void ArrivedAtParentOf(const std::string& path) { Arrived(ParentFolder(path)); }
  // A folder that lost or gained an entry without another folder relying on it.
  void Left(const std::string& folder);
  void LeftParentOf(const std::string& path) { Left(ParentFolder(path)); }
  // Syncs every folder added since the last call, the arrived-in ones first; one that no longer
  // exists is passed over. Raises plat::EInOutError.
  void Sync();

 private:
  std::vector<std::string> arrived_;
  std::vector<std::string> left_;
  std::set<std::string> keys_;
  static std::size_t foldersSyncedOneByOne_;
};

// The name of the file at path as the disk has it; the last component of path when nothing is
// there. Raises plat::EInOutError when the answer cannot be had.
std::string NameOnDisk(const std::string& path);
// The path with its last component replaced by name.
std::string WithName(const std::string& path, const std::string& name);

}  // namespace app
