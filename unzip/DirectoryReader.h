// Finds and walks the central directory of a ZIP archive, tests whether a path names a ZIP
// archive, matches member names against wildcard patterns and sums an archive's sizes.
//
// Single-disk archives whose offsets count from the start of the file; no ZIP64, no entry counts
// from the end record. The whole directory is loaded with one read and parsed in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "platform/os/InOutError.h"
#include "platform/os/Os.h"
#include "unzip/ResultCodes.h"

namespace unzip {

inline constexpr int kMaxMemberName = 259;  // characters kept of a member name

// One walk over a central directory, holding the entry last read.
struct DirectoryScan {
  std::unique_ptr<std::uint8_t[]> Buffer;  // the loaded directory; null when the scan is closed
  std::int32_t BufferLength = 0;
  std::int32_t NextOffset = 0;  // offset in Buffer of the next entry to parse
  std::uint32_t DateTime = 0;   // MS-DOS time in the low 16 bits, date in the high 16 bits
  std::int32_t Size = 0;
  std::int32_t PackedSize = 0;
  std::int32_t HeaderOffset = 0;       // file offset of the member's local header
  char Name[kMaxMemberName + 1] = {};  // '/' turned into '\'
  std::uint16_t Method = 0;
  std::uint8_t Attributes = 0;  // MS-DOS attribute bits; 0 unless made on MS-DOS/FAT
  plat::File File;              // the archive, open while the scan is open

  bool IsOpen() const { return Buffer != nullptr; }
};

// An I/O error that the reader does not turn into a result code (taking a file's size, reading
// the directory, closing the archive).
using EInOutError = plat::EInOutError;

// zrOk with the first entry in the scan; otherwise zrNoDirectory, zrEndOfDirectory or
// zrBadArchive, and the scan is closed. Throws EInOutError (see above).
std::int32_t OpenDirectory(const char* path, DirectoryScan& scan);
// Parses the entry at NextOffset: zrOk, or zrEndOfDirectory at the end record or at a truncated
// or damaged entry. Does not close the scan.
std::int32_t ReadDirectoryEntry(DirectoryScan& scan);
// zrOk with the next entry in the scan; otherwise the scan has been closed.
std::int32_t NextDirectoryEntry(DirectoryScan& scan);
// Releases the directory and closes the archive; nothing when already closed.
void CloseDirectory(DirectoryScan& scan);

// True for a file (not a folder) whose path has a '.' but no ".exe" and which starts with a
// local header signature. Changes the current folder during the test and restores it.
bool IsZipArchive(const char* path);

// Case-insensitive (ASCII letters) match of a member name against a pattern with '*' and '?';
// "*.*" and the empty pattern match everything. Both are compared in their first 255 characters.
bool MatchWildcard(const char* pattern, const char* name);
// The matcher under MatchWildcard, on the upper-cased text and pattern; case-sensitive.
bool MatchPattern(const char* text, const char* pattern);

// Sum of the members' uncompressed sizes, with the sum of their compressed sizes in
// packedTotal. A file that is not a ZIP archive reports its own size as both; a missing file 0.
// Throws EInOutError (see above).
std::int32_t ArchiveTotals(const char* path, std::int32_t& packedTotal);

}  // namespace unzip
