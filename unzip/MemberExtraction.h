// Extraction of one member as extraction by name drives it: from the archive the call holds
// open, with the member's central directory entry at hand, below a destination folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "platform/os/Os.h"
#include "unzip/DirectoryReader.h"
#include "unzip/EngineState.h"

namespace unzip {

// Folder parts of output paths, each ending in '\', as one call found them: each folder is looked
// at before the first member is made in it, once in the call.
struct CheckedFolders {
  std::unordered_set<std::string> all;
  std::string last;  // where the walk of the next member's folders starts looking
};

// Where a member goes.
struct MemberTarget {
  // The destination folder followed by the member's name; changed in place ('/' becomes '\').
  char* OutputPath = nullptr;
  // How much of OutputPath the caller chose: the destination, ending in '\'. Its folders are
  // taken as they are, links included; below it no link is ever followed.
  std::size_t DestinationLength = 0;
  // The folders of earlier members of the same call whose folders below the destination were
  // found to be real folders; the walk does not look at them again. Null: none.
  CheckedFolders* Checked = nullptr;
};

// ExtractMember for a member of archive, open for reading, whose central directory entry is
// entry: a local header that does not match the entry (name, method, and sizes where it holds
// them) is zrBadData, so that a directory that no longer describes the archive writes nothing;
// a member whose local header leaves its sizes and CRC to a data descriptor takes them from the
// entry. Returns the same result codes; a folder below the destination that is a link is
// zrWriteError.
std::int32_t ExtractMemberFrom(EngineState& engine, plat::File& archive,
                               const DirectoryEntry& entry, const MemberTarget& target,
                               std::intptr_t notifyWindow, std::int32_t notifyCommand);

}  // namespace unzip
