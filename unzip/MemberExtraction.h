// Extraction of one member as extraction by name drives it: from the archive the call holds
// open, with the member's central directory entry at hand, below a destination folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/Os.h"
#include "unzip/DirectoryReader.h"
#include "unzip/EngineState.h"
#include "unzip/OutputFolders.h"

namespace unzip {

// Where a member goes.
struct MemberTarget {
  // The destination's path followed by the member's name, both in tidy form (plat::TidyPath):
  // what the records and the fault hook name.
  char* OutputPath = nullptr;
  // How much of OutputPath the caller chose: the destination, ending in '\'. Its folders are
  // taken as they are, links included; below it no link is ever followed.
  std::size_t DestinationLength = 0;
  // The folders of the call, the destination's among them.
  OutputFolders* Folders = nullptr;
  // Attributes for the file or folder the member makes, when Sets (else it keeps those it was
  // made with).
  bool SetsAttributes = false;
  std::uint32_t Attributes = 0;
};

// ExtractMember for a member of archive, open for reading, whose central directory entry is
// entry: a local header that does not match the entry (name, method, and sizes where it holds
// them) is zrBadData, so that a directory that no longer describes the archive writes nothing;
// a member whose local header leaves its sizes and CRC to a data descriptor takes them from the
// entry. Returns the same result codes; a folder below the destination that is a link, a file,
// or cannot be made is zrWriteError.
std::int32_t ExtractMemberFrom(EngineState& engine, plat::File& archive,
                               const DirectoryEntry& entry, const MemberTarget& target,
                               std::intptr_t notifyWindow, std::int32_t notifyCommand);

}  // namespace unzip
