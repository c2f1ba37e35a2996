// Finds and walks the central directory of a ZIP archive, tests whether a path names a ZIP
// archive, matches member names against wildcard patterns and sums an archive's sizes.
//
// Single-disk archives, ZIP64 included (its end record and locator, and the ZIP64 extra field of
// the central headers), whose offsets count from the start of the file or from the end of a
// prefix such as a self-extracting program's stub. The whole directory is loaded with one read
// and parsed in memory. A directory is refused as a whole (zrBadArchive) when ZIP64 fields lie
// (an entry count the directory does not hold, an extra field too short for the fields it
// stands for) or when two members would share bytes of the archive, or a member would reach
// into the directory: what an archive can make is bounded by what it holds.
//
// Names are code page 1252 texts with '\' separators. A name flagged as UTF-8 (flag bit 11), or
// one that carries a Unicode path extra field matching it, is its Unicode text in code page
// 1252, with '?' for every character the code page cannot hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "unzip/ResultCodes.h"

namespace unzip {

inline constexpr int kMaxMemberName = 259;  // characters kept of a member name

// The sum of two sizes (each 0 or more), held at INT64_MAX rather than overflowing.
inline std::int64_t SizeSum(std::int64_t a, std::int64_t b) {
  return a > INT64_MAX - b ? INT64_MAX : a + b;
}

// What the engine takes from one central directory entry besides its name.
struct DirectoryEntry {
  std::uint32_t DateTime = 0;  // MS-DOS time in the low 16 bits, date in the high 16 bits
  std::int64_t Size = 0;
  std::int64_t PackedSize = 0;
  std::int64_t HeaderOffset = 0;  // file offset of the member's local header
  std::uint16_t Method = 0;
  std::uint8_t Attributes = 0;  // MS-DOS attribute bits; 0 unless made on MS-DOS/FAT
  std::uint16_t Flags = 0;      // general-purpose bit flags
  std::uint32_t Crc = 0;
  // The name as the header stores it, for the comparison with the local header's: its length
  // in bytes and its CRC-32.
  std::uint16_t NameLength = 0;
  std::uint32_t NameCrc = 0;
};

// One walk over a central directory, holding the entry last read.
struct DirectoryScan : DirectoryEntry {
  std::unique_ptr<std::uint8_t[]> Buffer;  // the loaded directory; null when the scan is closed
  std::int32_t BufferLength = 0;
  std::int32_t NextOffset = 0;         // offset in Buffer of the next entry to parse
  std::int64_t Prefix = 0;             // bytes before the archive proper, added to its offsets
  char Name[kMaxMemberName + 1] = {};  // '/' turned into '\'
  plat::File File;                     // the archive, open while the scan is open

  bool IsOpen() const { return Buffer != nullptr; }
};

// zrOk with the first entry in the scan; otherwise zrNoDirectory, zrEndOfDirectory or
// zrBadArchive, and the scan is closed. Throws plat::EInOutError when taking the file's size or
// reading the directory fails.
std::int32_t OpenDirectory(const char* path, DirectoryScan& scan);
// Parses the entry at NextOffset: zrOk, or zrEndOfDirectory at the end record or at a truncated
// or damaged entry. Does not close the scan.
std::int32_t ReadDirectoryEntry(DirectoryScan& scan);
// zrOk with the next entry in the scan; otherwise the scan has been closed.
std::int32_t NextDirectoryEntry(DirectoryScan& scan);
// Releases the directory and closes the archive; nothing when already closed.
void CloseDirectory(DirectoryScan& scan);

// Every entry a walk of the directory gives, parsed once and kept in memory, with an index that
// finds a name without a walk.
class ArchiveDirectory {
 public:
  std::size_t Count() const { return entries_.size(); }
  const DirectoryEntry& Entry(std::size_t i) const { return entries_[i]; }
  const char* Name(std::size_t i) const { return names_.data() + nameAt_[i]; }
  // Sums of the entries' sizes and compressed sizes (at most INT64_MAX).
  std::int64_t TotalSize() const { return totalSize_; }
  std::int64_t TotalPackedSize() const { return totalPacked_; }
  // The entries whose names MatchWildcard(pattern, name) accepts, in directory order. A pattern
  // without '*' and '?' is looked up; only one with wildcards walks the list.
  void FindMatches(const char* pattern, std::vector<std::uint32_t>& matches) const;
  // The first entry whose local header lies at headerOffset; false when there is none.
  bool FindByHeaderOffset(std::int64_t headerOffset, DirectoryEntry& entry) const;

  void Add(const DirectoryEntry& entry, const char* name);
  // Builds the name index once every entry has been added.
  void Seal();

 private:
  std::vector<DirectoryEntry> entries_;
  std::vector<std::uint32_t> nameAt_;  // offset of each entry's zero-terminated name in names_
  std::vector<char> names_;
  // (hash of the case-folded name, entry number), sorted: the entries of one name lie together
  // in directory order.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> byName_;
  std::int64_t totalSize_ = 0;
  std::int64_t totalPacked_ = 0;
};

// The parsed directory of the last archive read, with the stamp the archive had then and what
// its bytes were from the directory's start to the archive's end, all that the directory was
// read from.
struct KeptDirectory {
  plat::FileStamp Stamp;
  std::shared_ptr<const ArchiveDirectory> Directory;
  std::int64_t TailStart = -1;  // where those bytes begin; -1: not checked (an archive's prefix)
  std::uint32_t TailCrc = 0;    // their CRC-32
};

// The directory of the archive at path, read through archive, which is opened here (with
// read-ahead) unless the caller passes it open (from IsZipArchive), and left open for the
// caller's member reads. The kept directory is given again while the archive's stamp (size,
// times, identity) is what it was when that directory was read and that stamp was settled, or,
// with the same stamp not settled (a file just written, or on a file system without change
// times), while the bytes the directory was read from are the same; otherwise the directory is
// read and kept. zrOk, or the result OpenDirectory would give (a directory without a single entry
// is zrEndOfDirectory), and archive is closed then. Throws plat::EInOutError as OpenDirectory
// does.
std::int32_t LoadDirectory(KeptDirectory& kept, const char* path, plat::File& archive,
                           std::shared_ptr<const ArchiveDirectory>& directory);

// True for a file (not a folder) whose path has a '.' but no ".exe" and which starts with a
// local header signature, or holds an archive behind a prefix (a self-extracting program's stub).
bool IsZipArchive(const char* path);
// The same, leaving the archive open in file (with read-ahead) when it is one, so that a
// caller that goes on to read it opens it once; file is closed otherwise.
bool IsZipArchive(const char* path, plat::File& file);

// Case-insensitive (ASCII letters) match of a member name against a pattern with '*' and '?';
// "*.*" and the empty pattern match everything. Both are compared in their first 255 characters.
bool MatchWildcard(const char* pattern, const char* name);
// The matcher under MatchWildcard, on the upper-cased text and pattern; case-sensitive.
bool MatchPattern(const char* text, const char* pattern);

// Sum of the members' uncompressed sizes, with the sum of their compressed sizes in
// packedTotal. A file that is not a ZIP archive reports its own size as both; a missing file 0.
// Throws plat::EInOutError when taking the file's size or closing it fails, or as OpenDirectory.
std::int32_t ArchiveTotals(const char* path, std::int32_t& packedTotal);

}  // namespace unzip
