// Folder listings kept between operations, so that a name missing with the case given is looked
// up without reading its whole folder each time. Not for use outside platform/os; tests may
// change the settings.
//
// A listing belongs to a folder by its identity (device and inode), found by a stat of the
// folder's path at every lookup, so a path that leads elsewhere by now (its folder renamed,
// removed, re-created, mounted over) never uses another folder's listing. It is trusted:
// - as read, while a stat gives the same timestamps, link count and size as when it was read,
//   and those timestamps lie further back than the timestamp grain before the moment of the
//   read. A change made after the read then gives the folder a later timestamp, however coarse
//   the file system's clock (it moves once per kernel tick; FAT keeps even seconds only);
// - otherwise only on a file system watched through the kernel's change feed, with every
//   change queued so far applied, whoever made it (this layer included), and when the folder
//   has not been quiet for a grain (else it is read again, to be trusted as read).
// Anything else reads the folder again, and a folder not kept at all (another kind of file
// system, a removed or unreadable folder, names weighing more than the limit) is asked on the disk
// exactly as without a cache. The layer's own replacement files (ReplacementNames.h) are never
// kept: a lookup of such a name asks the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plat::detail {

struct FolderCacheSettings {
  std::size_t folders = 2048;  // listings kept at most
  // Memory for names over all listings, weighed by NameWeight (FolderListing.h); a folder
  // whose names weigh more is not kept. 16 MiB hold 100,000 names of 15 characters.
  std::size_t bytes = 16 << 20;
  bool watch = true;  // take changes from the kernel's change feed where it has them
  // How far back a folder's timestamps must lie before a read for the read to be trusted on
  // timestamps alone: FAT's two seconds, a kernel tick (at most 10 ms) and a margin.
  std::int64_t grainNs = 3'000'000'000;
};

// Replaces the settings and forgets every listing; returns the settings replaced.
FolderCacheSettings SetFolderCacheSettings(const FolderCacheSettings& settings);

enum class Lookup {
  Found,     // native holds the name as given, or else its lowest other-case form
  Absent,    // the folder holds no form of the name
  NoFolder,  // the path does not lead to a folder
};

// Looks up one component (code page 1252; not "." or "..") in the folder at a native path
// (empty: the current folder), as Windows finds names: the exact name first, else the lowest
// of its other-case forms in byte order.
Lookup LookUpName(const std::string& folder, std::string_view name, std::string& native);

// One name to look up, and what was found for it.
struct NameQuery {
  explicit NameQuery(std::string_view asked) : name(asked) {}
  std::string_view name;
  Lookup found = Lookup::NoFolder;
  std::string native;
};

// LookUpName for several names of one folder with one look at it (a stat, and the change feed
// read when it must be): the answers are those of one moment, as an operation on two names of a
// folder (a rename beside its source) sees them.
void LookUpNames(const std::string& folder, std::span<NameQuery> queries);

// LookUpNames in the folder open at folderFd, wherever it lies now.
void LookUpNamesAt(int folderFd, std::span<NameQuery> queries);

}  // namespace plat::detail
