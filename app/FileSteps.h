// The file operations of the installation and uninstallation runs, each raising its failure,
// and the set of folders whose entries a step changed, to be made durable before the next step
// relies on them.
#pragma once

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

// Folders whose entries changed, each synced once.
class ChangedFolders {
 public:
  void Add(const std::string& folder);
  // The folder that holds path.
  void AddParentOf(const std::string& path) { Add(ParentFolder(path)); }
  // Syncs every folder added since the last call; one that no longer exists is passed over.
  // Raises plat::EInOutError.
  void Sync();

 private:
  std::vector<std::string> folders_;
  std::set<std::string> keys_;
};

}  // namespace app
