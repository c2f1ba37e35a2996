#include "unzip/DirectoryReader.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "unzip/ZipFormat.h"
#include "unzip/ziptypes.h"

namespace unzip {

namespace zf = zipformat;

namespace {

// The end record is searched for backwards in windows of this size. Consecutive windows overlap
// by one end record, so a record that straddles a window's start is found in the next window.
constexpr std::int64_t kSearchWindow = 4096;
// Results of the search besides a record's offset: a window could not be read, or the search
// reached the start of the file without finding the end record.
constexpr std::int64_t kUnreadable = -1;
constexpr std::int64_t kSearchedToStart = -2;

constexpr int kMaxPattern = 255;

// The file offset of the end record, with the directory offset it holds.
std::int64_t FindEndRecord(plat::File& file, std::int64_t fileSize, std::int64_t& directoryOffset) {
  const std::int64_t window = fileSize < kSearchWindow ? fileSize : kSearchWindow;
  std::uint8_t bytes[kSearchWindow];
  std::int64_t start = fileSize - window;
  constexpr std::int64_t kNotYet = -3;
  std::int64_t found = kNotYet;
  while (found == kNotYet) {
    std::uint32_t got = 0;
    if (file.Seek(start) != plat::kOk ||
        file.Read(bytes, static_cast<std::uint32_t>(window), got) != plat::kOk || got != window) {
      return kUnreadable;
    }
    if (start == 0) found = kSearchedToStart;
    // Only positions with a whole record after them are candidates; the last one in the file
    // wins, even one inside an archive comment.
    for (std::int64_t i = window - zf::kEndRecordSize; i >= 0; --i) {
      if (zf::HasSignature(bytes + i, zf::kEndRecordSignature)) {
        found = start + i;
        directoryOffset = zf::ReadLe32(bytes + i + zf::kEndRecordDirectoryOffset);
        break;
      }
    }
    if (found == kNotYet) {
      start -= window - zf::kEndRecordSize;
      if (start < 0) start = 0;
    }
  }
  return found;
}

// Restores the current folder when the test of IsZipArchive is done, whatever it found.
class CurrentFolderGuard {
 public:
  CurrentFolderGuard() : saved_(plat::CurrentFolder()) {}
  ~CurrentFolderGuard() { plat::SetCurrentFolder(saved_); }
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

 private:
  std::string saved_;
};

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void CopyUpper(const char* from, char (&to)[kMaxPattern + 1]) {
  int n = 0;
  for (; n < kMaxPattern && from[n] != '\0'; ++n) to[n] = UpperAscii(from[n]);
  to[n] = '\0';
}

// Matches text against pattern: "*" alone matches the rest; a used-up text matches only a
// used-up pattern; '*' matches nothing or one more character; '?' one character; any other
// character itself. A state (text position, pattern position) that failed once fails again, so
// it is remembered: without that, a pattern with many '*' takes time exponential in their number.
class PatternMatcher {
 public:
  PatternMatcher(const char* text, const char* pattern)
      : text_(text),
        pattern_(pattern),
        patternStates_(std::strlen(pattern) + 1),
        failed_((std::strlen(text) + 1) * patternStates_, false) {}

  bool Match(std::size_t t, std::size_t p) {
    const char* rest = pattern_ + p;
    if (rest[0] == '*' && rest[1] == '\0') return true;
    if (text_[t] == '\0') return rest[0] == '\0';
    std::vector<bool>::reference failed = failed_[t * patternStates_ + p];
    if (failed) return false;
    bool matches = false;
    if (rest[0] == '*') {
      matches = Match(t, p + 1) || Match(t + 1, p);
    } else if (rest[0] == '?' || rest[0] == text_[t]) {
      matches = Match(t + 1, p + 1);
    }
    if (!matches) failed = true;
    return matches;
  }

 private:
  const char* text_;
  const char* pattern_;
  std::size_t patternStates_;
  std::vector<bool> failed_;
};

// Sums as the 32-bit registers of the engine would, wrapping instead of overflowing.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

std::int32_t OpenDirectory(const char* path, DirectoryScan& scan) {
  CloseDirectory(scan);
  plat::File file;
  if (file.Open(path, plat::File::Access::Read) != plat::kOk) return zrBadArchive;

  std::int64_t fileSize = 0;
  if (const plat::ErrorCode error = file.Size(fileSize); error != plat::kOk)
    throw EInOutError(error);
  if (fileSize == 0) return zrBadArchive;

  std::int64_t directoryOffset = 0;
  const std::int64_t endOffset = FindEndRecord(file, fileSize, directoryOffset);
  if (endOffset == kUnreadable || endOffset == kSearchedToStart) return zrBadArchive;
  // No room for a single directory entry before the end record.
  if (endOffset < zf::kCentralHeaderSize) return zrNoDirectory;

  // The directory plus the end record's signature, which stops the walk.
  const std::int64_t length = endOffset - directoryOffset + 4;
  if (length < 0 || length >= std::numeric_limits<std::int32_t>::max()) return zrBadArchive;

  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                             std::uint8_t[static_cast<std::size_t>(length) + 1]);
  if (buffer == nullptr) return zrBadArchive;
  if (file.Seek(directoryOffset) != plat::kOk) return zrBadArchive;
  std::uint32_t got = 0;
  if (const plat::ErrorCode error =
          file.Read(buffer.get(), static_cast<std::uint32_t>(length), got);
      error != plat::kOk) {
    throw EInOutError(error);
  }
  if (got != length) return zrBadArchive;

  scan.Buffer = std::move(buffer);
  scan.BufferLength = static_cast<std::int32_t>(length);
  scan.NextOffset = 0;
  scan.File = std::move(file);
  const std::int32_t result = ReadDirectoryEntry(scan);
  if (result != zrOk) CloseDirectory(scan);
  return result;
}

std::int32_t ReadDirectoryEntry(DirectoryScan& scan) {
  const std::uint8_t* buffer = scan.Buffer.get();
  const std::int64_t length = scan.BufferLength;
  const std::int64_t p = scan.NextOffset;
  if (buffer == nullptr || p < 0) return zrEndOfDirectory;
  if (p + 4 <= length && zf::HasSignature(buffer + p, zf::kEndRecordSignature))
    return zrEndOfDirectory;
  if (length < p + zf::kCentralHeaderSize) return zrEndOfDirectory;

  const std::uint8_t* header = buffer + p;
  const std::int64_t nameLength = zf::ReadLe16(header + zf::kCentralNameLength);
  const std::int64_t extraLength = zf::ReadLe16(header + zf::kCentralExtraLength);
  const std::int64_t commentLength = zf::ReadLe16(header + zf::kCentralCommentLength);
  const std::int64_t next = p + zf::kCentralHeaderSize + nameLength + extraLength + commentLength;
  if (length < next || !zf::HasSignature(header, zf::kCentralHeaderSignature))
    return zrEndOfDirectory;

  scan.Size = static_cast<std::int32_t>(zf::ReadLe32(header + zf::kCentralSize));
  scan.PackedSize = static_cast<std::int32_t>(zf::ReadLe32(header + zf::kCentralPackedSize));
  scan.DateTime = static_cast<std::uint32_t>(zf::ReadLe16(header + zf::kCentralTime)) |
                  (static_cast<std::uint32_t>(zf::ReadLe16(header + zf::kCentralDate)) << 16);
  scan.HeaderOffset = static_cast<std::int32_t>(zf::ReadLe32(header + zf::kCentralHeaderOffset));
  scan.Method = zf::ReadLe16(header + zf::kCentralMethod);
  scan.Attributes = header[zf::kCentralHostSystem] == zf::kHostMsDos
                        ? header[zf::kCentralExternalAttributes]
                        : std::uint8_t{0};

  const char* name = reinterpret_cast<const char*>(header + zf::kCentralHeaderSize);
  std::int64_t kept = 0;
  while (kept < nameLength && kept < kMaxMemberName && name[kept] != '\0') {
    scan.Name[kept] = name[kept];
    ++kept;
  }
  scan.Name[kept] = '\0';
  ConvertSlashes(scan.Name);

  scan.NextOffset = static_cast<std::int32_t>(next);
  return zrOk;
}

std::int32_t NextDirectoryEntry(DirectoryScan& scan) {
  if (!scan.IsOpen()) return zrEndOfDirectory;
  const std::int32_t result = ReadDirectoryEntry(scan);
  if (result != zrOk) CloseDirectory(scan);
  return result;
}

void CloseDirectory(DirectoryScan& scan) {
  if (!scan.IsOpen()) return;
  scan.File.Close();  // an error closing a file only read from changes nothing
  scan.Buffer.reset();
}

bool IsZipArchive(const char* path) {
  const CurrentFolderGuard restoreCurrentFolder;
  if (std::strchr(path, '.') == nullptr || std::strstr(path, ".exe") != nullptr) return false;

  std::string candidate(path);
  ConvertSlashes(candidate.data());
  if (!candidate.empty() && candidate.back() == '\\') candidate.pop_back();

  if (plat::SetCurrentFolder(candidate) == plat::kOk) return false;  // a folder

  plat::File file;
  if (file.Open(candidate, plat::File::Access::Read) != plat::kOk) return false;
  std::uint8_t start[4];
  std::uint32_t got = 0;
  const bool isZip = file.Read(start, sizeof start, got) == plat::kOk && got == sizeof start &&
                     zf::HasSignature(start, zf::kLocalHeaderSignature);
  file.Close();
  return isZip;
}

bool MatchWildcard(const char* pattern, const char* name) {
  if (pattern[0] == '\0' || std::strcmp(pattern, "*.*") == 0) return true;
  char upperPattern[kMaxPattern + 1];
  char upperName[kMaxPattern + 1];
  CopyUpper(pattern, upperPattern);
  CopyUpper(name, upperName);
  return MatchPattern(upperName, upperPattern);
}

bool MatchPattern(const char* text, const char* pattern) {
  PatternMatcher matcher(text, pattern);
  return matcher.Match(0, 0);
}

std::int32_t ArchiveTotals(const char* path, std::int32_t& packedTotal) {
  packedTotal = 0;
  if (path[0] == '\0') return 0;

  std::int64_t fileSize = 0;
  {
    plat::File file;
    if (file.Open(path, plat::File::Access::Read) != plat::kOk) return 0;
    if (const plat::ErrorCode error = file.Size(fileSize); error != plat::kOk)
      throw EInOutError(error);
    if (const plat::ErrorCode error = file.Close(); error != plat::kOk) throw EInOutError(error);
  }
  const std::int32_t ownSize = static_cast<std::int32_t>(fileSize);
  packedTotal = ownSize;
  if (!IsZipArchive(path)) return ownSize;

  packedTotal = 0;
  DirectoryScan scan;
  if (OpenDirectory(path, scan) != zrOk) return ownSize;
  std::int32_t total = 0;
  do {
    total = WrappingAdd(total, scan.Size);
    packedTotal = WrappingAdd(packedTotal, scan.PackedSize);
  } while (NextDirectoryEntry(scan) == zrOk);
  CloseDirectory(scan);
  return total;
}

}  // namespace unzip
