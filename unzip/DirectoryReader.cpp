#include "unzip/DirectoryReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/InOutError.h"
#include "unzip/InputOutput.h"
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

// The bytes of the end record and of what may stand before it: the ZIP64 locator.
struct EndRecordBytes {
  std::uint8_t bytes[zf::kZip64LocatorSize + zf::kEndRecordSize] = {};
  bool locatorRead = false;  // the first kZip64LocatorSize bytes were in the window
  const std::uint8_t* Record() const { return bytes + zf::kZip64LocatorSize; }
  const std::uint8_t* Locator() const { return bytes; }
};

// The file offset of the end record, with its bytes.
std::int64_t FindEndRecord(plat::File& file, std::int64_t fileSize, EndRecordBytes& end) {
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
        std::memcpy(end.bytes + zf::kZip64LocatorSize, bytes + i, zf::kEndRecordSize);
        end.locatorRead = i >= zf::kZip64LocatorSize;
        if (end.locatorRead) {
          std::memcpy(end.bytes, bytes + i - zf::kZip64LocatorSize, zf::kZip64LocatorSize);
        }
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
std::int32_t WrappingAdd(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void Raise(plat::ErrorCode error) {
  if (error != plat::kOk) throw plat::EInOutError(error);
}

// Whether count bytes at offset of the open file could be read, into bytes.
bool ReadAt(plat::File& file, std::int64_t offset, std::uint8_t* bytes, std::uint32_t count) {
  std::uint32_t got = 0;
  return offset >= 0 && file.Seek(offset) == plat::kOk &&
         file.Read(bytes, count, got) == plat::kOk && got == count;
}

// Where an archive's central directory lies, as its end records tell it.
struct DirectoryLocation {
  std::int64_t start = 0;   // file offset of the directory
  std::int64_t length = 0;  // bytes from there to the end of the directory
  // Bytes before the archive proper (a self-extracting program's stub, say), which every
  // offset the archive gives leaves out.
  std::int64_t prefix = 0;
  // The entry count of a ZIP64 end record, which the directory must hold to the byte; -1 for a
  // plain end record, whose directory ends at the first entry that is not one.
  std::int64_t entries = -1;
};

// The ZIP64 end record that the locator before the end record at endOffset points to. Where
// the locator's offset finds none, the record is looked for where it stands without extensible
// data, right before the locator: an archive behind a prefix, whose offsets leave the prefix out
// (the difference is the prefix). zrOk, or zrBadArchive when no consistent record is found.
std::int32_t LocateZip64Directory(plat::File& file, std::int64_t endOffset,
                                  const std::uint8_t* locator, DirectoryLocation& location) {
  const std::int64_t locatorOffset = endOffset - zf::kZip64LocatorSize;
  const std::uint64_t stated = zf::ReadLe64(locator + zf::kZip64LocatorRecordOffset);
  std::uint8_t record[zf::kZip64EndRecordSize];
  std::int64_t recordOffset = locatorOffset - zf::kZip64EndRecordSize;
  if (recordOffset < 0) return zrBadArchive;
  if (stated <= static_cast<std::uint64_t>(recordOffset) &&
      ReadAt(file, static_cast<std::int64_t>(stated), record, sizeof record) &&
      zf::HasSignature(record, zf::kZip64EndRecordSignature)) {
    recordOffset = static_cast<std::int64_t>(stated);
  } else if (stated < static_cast<std::uint64_t>(recordOffset) &&
             ReadAt(file, recordOffset, record, sizeof record) &&
             zf::HasSignature(record, zf::kZip64EndRecordSignature)) {
    location.prefix = recordOffset - static_cast<std::int64_t>(stated);
  } else {
    return zrBadArchive;
  }
  // The record and its extensible data end before the locator; the directory before the record,
  // and every entry takes a central header at least.
  const std::uint64_t recordLength = zf::ReadLe64(record + zf::kZip64EndRecordLength);
  const std::uint64_t entries = zf::ReadLe64(record + zf::kZip64EndRecordEntries);
  const std::uint64_t length = zf::ReadLe64(record + zf::kZip64EndRecordDirectorySize);
  const std::uint64_t offset = zf::ReadLe64(record + zf::kZip64EndRecordDirectoryOffset);
  const auto room = static_cast<std::uint64_t>(recordOffset - location.prefix);
  if (recordLength < zf::kZip64EndRecordSize - zf::kZip64EndRecordLeadingBytes ||
      recordLength > static_cast<std::uint64_t>(locatorOffset - recordOffset) -
                         zf::kZip64EndRecordLeadingBytes ||
      offset > room || length > room - offset || entries > length / zf::kCentralHeaderSize) {
    return zrBadArchive;
  }
  location.start = static_cast<std::int64_t>(offset) + location.prefix;
  location.length = static_cast<std::int64_t>(length);
  location.entries = static_cast<std::int64_t>(entries);
  return zrOk;
}

// The directory that a plain end record at endOffset gives: from the offset it holds up to the
// end record. An archive behind a prefix is recognised by its directory, which ends right at the
// end record: when the stated offset finds no central header and the offset that the
// directory's stated length gives does, the difference is the prefix.
void LocatePlainDirectory(plat::File& file, std::int64_t endOffset, const std::uint8_t* record,
                          DirectoryLocation& location) {
  const std::int64_t stated = zf::ReadLe32(record + zf::kEndRecordDirectoryOffset);
  const std::int64_t length = zf::ReadLe32(record + zf::kEndRecordDirectorySize);
  location.start = stated;
  const std::int64_t corrected = endOffset - length;
  if (stated < corrected && length >= zf::kCentralHeaderSize) {
    std::uint8_t signature[4];
    if (!(ReadAt(file, stated, signature, sizeof signature) &&
          zf::HasSignature(signature, zf::kCentralHeaderSignature)) &&
        ReadAt(file, corrected, signature, sizeof signature) &&
        zf::HasSignature(signature, zf::kCentralHeaderSignature)) {
      location.start = corrected;
      location.prefix = corrected - stated;
    }
  }
  location.length = endOffset - location.start;
}

// Where the central directory of the open archive of fileSize bytes lies. zrOk, zrNoDirectory
// or zrBadArchive.
std::int32_t LocateDirectory(plat::File& file, std::int64_t fileSize, DirectoryLocation& location) {
  location = DirectoryLocation{};
  if (fileSize == 0) return zrBadArchive;
  EndRecordBytes end;
  const std::int64_t endOffset = FindEndRecord(file, fileSize, end);
  if (endOffset == kUnreadable || endOffset == kSearchedToStart) return zrBadArchive;
  // No room for a single directory entry before the end record.
  if (endOffset < zf::kCentralHeaderSize) return zrNoDirectory;

  if (!end.locatorRead) {
    end.locatorRead =
        ReadAt(file, endOffset - zf::kZip64LocatorSize, end.bytes, zf::kZip64LocatorSize);
  }
  if (end.locatorRead && zf::HasSignature(end.Locator(), zf::kZip64LocatorSignature)) {
    return LocateZip64Directory(file, endOffset, end.Locator(), location);
  }
  LocatePlainDirectory(file, endOffset, end.Record(), location);
  return zrOk;
}

// The central directory of the open archive of fileSize bytes, followed by an end record's
// signature, which ends a walk, and where it lies. zrOk, zrNoDirectory or zrBadArchive; a failed
// read of the directory is raised.
std::int32_t ReadDirectoryBytes(plat::File& file, std::int64_t fileSize,
                                std::unique_ptr<std::uint8_t[]>& bytes, std::int32_t& length,
                                DirectoryLocation& location) {
  if (const std::int32_t result = LocateDirectory(file, fileSize, location); result != zrOk) {
    return result;
  }
  // The end record's signature after the directory ends the walk: a plain directory's is read
  // with it, a ZIP64 directory's is put there.
  const std::int64_t wanted = location.length + 4;
  if (wanted < 0 || wanted >= std::numeric_limits<std::int32_t>::max()) return zrBadArchive;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                             std::uint8_t[static_cast<std::size_t>(wanted) + 1]);
  if (buffer == nullptr) return zrBadArchive;
  if (file.Seek(location.start) != plat::kOk) return zrBadArchive;
  const std::int64_t read = location.entries >= 0 ? location.length : wanted;
  std::uint32_t got = 0;
  Raise(file.Read(buffer.get(), static_cast<std::uint32_t>(read), got));
  if (got != read) return zrBadArchive;
  if (location.entries >= 0) {
    std::memcpy(buffer.get() + location.length, zf::kEndRecordSignature, 4);
  }
  bytes = std::move(buffer);
  length = static_cast<std::int32_t>(wanted);
  return zrOk;
}

// The CRC-32 of the archive's bytes from start to its end (size): its directory and end records.
// False when they cannot be read.
bool TailCrc(plat::File& file, std::int64_t start, std::int64_t size, std::uint32_t& crc) {
  std::uint32_t value = 0xFFFFFFFFu;
  std::uint8_t chunk[16384];
  if (file.Seek(start) != plat::kOk) return false;
  for (std::int64_t at = start; at < size;) {
    const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(sizeof chunk, size - at));
    std::uint32_t got = 0;
    if (file.Read(chunk, want, got) != plat::kOk || got != want) return false;
    value = AdvanceCrc(value, chunk, got);
    at += got;
  }
  crc = ~value;
  return true;
}

// Whether the bytes the kept directory was read from are still the same.
bool TailUnchanged(plat::File& file, const KeptDirectory& kept, std::int64_t size) {
  std::uint32_t crc = 0;
  return kept.TailStart >= 0 && TailCrc(file, kept.TailStart, size, crc) && crc == kept.TailCrc;
}

// Whether the open file holds a ZIP archive behind a prefix: its directory, found from the end,
// lies further into the file than its offsets say, and begins with a central header.
bool HoldsPrefixedArchive(plat::File& file) {
  std::int64_t fileSize = 0;
  DirectoryLocation location;
  std::uint8_t signature[4];
  return file.Size(fileSize) == plat::kOk && LocateDirectory(file, fileSize, location) == zrOk &&
         location.prefix > 0 && ReadAt(file, location.start, signature, sizeof signature) &&
         zf::HasSignature(signature, zf::kCentralHeaderSignature);
}

std::uint32_t NameCrc(const std::uint8_t* name, std::uint16_t length) {
  std::uint32_t crc = 0;
  ResetCrc(crc);
  UpdateCrc(crc, name, length);
  FinishCrc(crc);
  return crc;
}

// The UTF-8 name of a Unicode path extra field that belongs to the raw name beside it: one whose
// CRC is that name's, so that a tool that renamed the entry without knowing the field did not
// leave a stale name behind.
bool FindUnicodePath(const std::uint8_t* extra, std::int64_t extraLength, const std::uint8_t* raw,
                     std::uint16_t rawLength, std::string_view& unicode) {
  std::int64_t at = 0;
  while (at + zf::kExtraBlockHeaderSize <= extraLength) {
    const std::uint16_t id = zf::ReadLe16(extra + at);
    const std::int64_t size = zf::ReadLe16(extra + at + 2);
    const std::uint8_t* data = extra + at + zf::kExtraBlockHeaderSize;
    at += zf::kExtraBlockHeaderSize + size;
    if (at > extraLength) return false;
    if (id != zf::kExtraUnicodePath || size < zf::kUnicodePathName ||
        data[0] != zf::kUnicodePathVersion) {
      continue;
    }
    if (zf::ReadLe32(data + zf::kUnicodePathNameCrc) != NameCrc(raw, rawLength)) return false;
    unicode = std::string_view(reinterpret_cast<const char*>(data + zf::kUnicodePathName),
                               static_cast<std::size_t>(size - zf::kUnicodePathName));
    return true;
  }
  return false;
}

// The entry's name as the engine uses it: cut at a zero byte and at kMaxMemberName characters,
// '/' turned into '\'.
void TakeName(const std::uint8_t* raw, std::uint16_t rawLength, const std::uint8_t* extra,
              std::int64_t extraLength, std::uint16_t flags, char (&name)[kMaxMemberName + 1]) {
  std::string converted;
  std::string_view text(reinterpret_cast<const char*>(raw), rawLength);
  std::string_view unicode;
  if ((flags & zf::kFlagUtf8Name) != 0) {
    converted = plat::Utf8ToCp1252(text);
    text = converted;
  } else if (FindUnicodePath(extra, extraLength, raw, rawLength, unicode)) {
    converted = plat::Utf8ToCp1252(unicode);
    text = converted;
  }
  std::size_t kept = 0;
  while (kept < text.size() && kept < static_cast<std::size_t>(kMaxMemberName) &&
         text[kept] != '\0') {
    name[kept] = text[kept];
    ++kept;
  }
  name[kept] = '\0';
  ConvertSlashes(name);
}

// What parsing a central header gives besides the next header's offset.
constexpr std::int64_t kEndOfEntries = -1;  // the end record, or a truncated or damaged entry
constexpr std::int64_t kLyingEntry = -2;    // ZIP64 fields that contradict the header

// The values of the header's saturated size and offset fields from its ZIP64 extra field, which
// holds 8 bytes for each in their order. A saturated field without the extra field keeps its
// value; an extra field too short for the saturated ones, or a value beyond INT64_MAX, is a lie.
bool TakeZip64Fields(const std::uint8_t* extra, std::int64_t extraLength,
                     std::int64_t* (&fields)[3], const bool (&saturated)[3]) {
  const std::uint8_t* data = nullptr;
  std::int64_t size = 0;
  if (!zf::FindExtraBlock(extra, extraLength, zf::kExtraZip64, data, size)) return true;
  std::int64_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (!saturated[i]) continue;
    if (at + 8 > size) return false;
    const std::uint64_t value = zf::ReadLe64(data + at);
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return false;
    *fields[i] = static_cast<std::int64_t>(value);
    at += 8;
  }
  return true;
}

// Parses the central header at offset p of a loaded directory into entry and name; prefix is
// added to the local header's offset. Returns the offset of the next header, kEndOfEntries at
// the end record and at a truncated or damaged entry, or kLyingEntry.
std::int64_t ParseCentralHeader(const std::uint8_t* buffer, std::int64_t length, std::int64_t p,
                                std::int64_t prefix, DirectoryEntry& entry,
                                char (&name)[kMaxMemberName + 1]) {
  if (buffer == nullptr || p < 0) return kEndOfEntries;
  if (p + 4 <= length && zf::HasSignature(buffer + p, zf::kEndRecordSignature)) {
    return kEndOfEntries;
  }
  if (length < p + zf::kCentralHeaderSize) return kEndOfEntries;

  const std::uint8_t* header = buffer + p;
  const std::uint16_t nameLength = zf::ReadLe16(header + zf::kCentralNameLength);
  const std::int64_t extraLength = zf::ReadLe16(header + zf::kCentralExtraLength);
  const std::int64_t commentLength = zf::ReadLe16(header + zf::kCentralCommentLength);
  const std::int64_t next = p + zf::kCentralHeaderSize + nameLength + extraLength + commentLength;
  if (length < next || !zf::HasSignature(header, zf::kCentralHeaderSignature)) {
    return kEndOfEntries;
  }

  const std::uint32_t size = zf::ReadLe32(header + zf::kCentralSize);
  const std::uint32_t packedSize = zf::ReadLe32(header + zf::kCentralPackedSize);
  const std::uint32_t headerOffset = zf::ReadLe32(header + zf::kCentralHeaderOffset);
  entry.Size = size;
  entry.PackedSize = packedSize;
  entry.HeaderOffset = headerOffset;
  const std::uint8_t* raw = header + zf::kCentralHeaderSize;
  const std::uint8_t* extra = raw + nameLength;
  std::int64_t* fields[3] = {&entry.Size, &entry.PackedSize, &entry.HeaderOffset};
  const bool saturated[3] = {size == zf::kSaturated32, packedSize == zf::kSaturated32,
                             headerOffset == zf::kSaturated32};
  if ((saturated[0] || saturated[1] || saturated[2]) &&
      !TakeZip64Fields(extra, extraLength, fields, saturated)) {
    return kLyingEntry;
  }
  if (entry.HeaderOffset > INT64_MAX - prefix) return kLyingEntry;
  entry.HeaderOffset += prefix;
  entry.DateTime = static_cast<std::uint32_t>(zf::ReadLe16(header + zf::kCentralTime)) |
                   (static_cast<std::uint32_t>(zf::ReadLe16(header + zf::kCentralDate)) << 16);
  entry.Method = zf::ReadLe16(header + zf::kCentralMethod);
  entry.Attributes = header[zf::kCentralHostSystem] == zf::kHostMsDos
                         ? header[zf::kCentralExternalAttributes]
                         : std::uint8_t{0};
  entry.Flags = zf::ReadLe16(header + zf::kCentralFlags);
  entry.Crc = zf::ReadLe32(header + zf::kCentralCrc);
  entry.NameLength = nameLength;
  entry.NameCrc = NameCrc(raw, nameLength);
  TakeName(raw, nameLength, extra, extraLength, entry.Flags, name);
  return next;
}

// Where a member lies in the archive at least: its local header (as long as the central one,
// without the extra field, which may differ) and its data.
struct MemberSpan {
  std::int64_t start;
  std::int64_t end;
  bool operator<(const MemberSpan& other) const { return start < other.start; }
};

// Every entry of a loaded directory, each given to take(entry, name) in directory order; then
// whether the whole is consistent: a ZIP64 directory holds its stated number of entries and
// ends with the last, no entry's ZIP64 fields lie, and no two members share a byte of the
// archive, nor does a member reach into the directory. So no archive costs more to extract than
// the bytes it holds can honestly give. zrOk, or zrBadArchive.
template <class Take>
std::int32_t ParseDirectory(const std::uint8_t* buffer, std::int64_t length,
                            const DirectoryLocation& location, Take&& take) {
  DirectoryEntry entry;
  char name[kMaxMemberName + 1];
  std::vector<MemberSpan> spans;
  std::int64_t p = 0;
  std::int64_t next = 0;
  while ((next = ParseCentralHeader(buffer, length, p, location.prefix, entry, name)) >= 0) {
    take(entry, name);
    p = next;
    // At least the fixed part of the local header and the name; all in a file's bounds, which
    // the directory's start is, so the sums cannot overflow.
    const std::int64_t headerEnd = entry.HeaderOffset + zf::kLocalHeaderSize + entry.NameLength;
    if (entry.HeaderOffset >= location.start || entry.PackedSize > location.start - headerEnd) {
      return zrBadArchive;
    }
    spans.push_back({entry.HeaderOffset, headerEnd + entry.PackedSize});
  }
  if (next == kLyingEntry) return zrBadArchive;
  if (location.entries >= 0 &&
      (p != location.length || static_cast<std::int64_t>(spans.size()) != location.entries)) {
    return zrBadArchive;
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].start < spans[i - 1].end) return zrBadArchive;
  }
  return zrOk;
}

// FNV-1a, 64 bits, over a case-folded name.
std::uint64_t NameHash(const char* folded) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (; *folded != '\0'; ++folded) {
    hash ^= static_cast<std::uint8_t>(*folded);
    hash *= 0x100000001B3u;
  }
  return hash;
}

}  // namespace

std::int32_t OpenDirectory(const char* path, DirectoryScan& scan) {
  CloseDirectory(scan);
  plat::File file;
  if (file.Open(path, plat::File::Access::Read) != plat::kOk) return zrBadArchive;
  std::int64_t fileSize = 0;
  Raise(file.Size(fileSize));
  std::unique_ptr<std::uint8_t[]> buffer;
  std::int32_t length = 0;
  DirectoryLocation location;
  std::int32_t result = ReadDirectoryBytes(file, fileSize, buffer, length, location);
  // The walk gives the entries one by one; whether the whole holds together is seen first.
  if (result == zrOk) {
    result =
        ParseDirectory(buffer.get(), length, location, [](const DirectoryEntry&, const char*) {});
  }
  if (result != zrOk) return result;
  scan.Buffer = std::move(buffer);
  scan.BufferLength = length;
  scan.NextOffset = 0;
  scan.Prefix = location.prefix;
  scan.File = std::move(file);
  result = ReadDirectoryEntry(scan);
  if (result != zrOk) CloseDirectory(scan);
  return result;
}

std::int32_t ReadDirectoryEntry(DirectoryScan& scan) {
  const std::int64_t next = ParseCentralHeader(scan.Buffer.get(), scan.BufferLength,
                                               scan.NextOffset, scan.Prefix, scan, scan.Name);
  if (next < 0) return zrEndOfDirectory;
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
  plat::File file;
  return IsZipArchive(path, file);
}

bool IsZipArchive(const char* path, plat::File& file) {
  file.Close();
  if (std::strchr(path, '.') == nullptr || std::strstr(path, ".exe") != nullptr) return false;

  std::string candidate(path);
  ConvertSlashes(candidate.data());
  const bool trailingSeparator = !candidate.empty() && candidate.back() == '\\';
  if (trailingSeparator) candidate.pop_back();

  // The layer opens no folder as a file, so a folder is told apart here without entering it.
  if (file.Open(candidate, plat::File::Access::ReadAhead) != plat::kOk) return false;
  std::uint8_t start[4];
  std::uint32_t got = 0;
  const bool read = file.Read(start, sizeof start, got) == plat::kOk && got == sizeof start;
  const bool isZip =
      read && (zf::HasSignature(start, zf::kLocalHeaderSignature) || HoldsPrefixedArchive(file));
  // What was opened is not what the path names when it was cut.
  if (!isZip || trailingSeparator) file.Close();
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
    Raise(file.Size(fileSize));
    Raise(file.Close());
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

void ArchiveDirectory::Add(const DirectoryEntry& entry, const char* name) {
  entries_.push_back(entry);
  nameAt_.push_back(static_cast<std::uint32_t>(names_.size()));
  names_.insert(names_.end(), name, name + std::strlen(name) + 1);
  totalSize_ = SizeSum(totalSize_, entry.Size);
  totalPacked_ = SizeSum(totalPacked_, entry.PackedSize);
}

void ArchiveDirectory::Seal() {
  byName_.clear();
  byName_.reserve(entries_.size());
  char folded[kMaxPattern + 1];
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    CopyUpper(Name(i), folded);
    byName_.emplace_back(NameHash(folded), i);
  }
  std::sort(byName_.begin(), byName_.end());
}

void ArchiveDirectory::FindMatches(const char* pattern, std::vector<std::uint32_t>& matches) const {
  matches.clear();
  // With wildcards (the empty pattern and "*.*" match everything), the walk MatchWildcard does.
  if (pattern[0] == '\0' || std::strpbrk(pattern, "*?") != nullptr) {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      if (MatchWildcard(pattern, Name(i))) matches.push_back(i);
    }
    return;
  }
  // Without, MatchWildcard compares the upper-cased texts: equal hashes, then equal texts.
  char wanted[kMaxPattern + 1];
  char candidate[kMaxPattern + 1];
  CopyUpper(pattern, wanted);
  const std::uint64_t hash = NameHash(wanted);
  auto at = std::lower_bound(byName_.begin(), byName_.end(), std::make_pair(hash, 0u));
  for (; at != byName_.end() && at->first == hash; ++at) {
    CopyUpper(Name(at->second), candidate);
    if (std::strcmp(candidate, wanted) == 0) matches.push_back(at->second);
  }
}

bool ArchiveDirectory::FindByHeaderOffset(std::int64_t headerOffset, DirectoryEntry& entry) const {
  for (const DirectoryEntry& candidate : entries_) {
    if (candidate.HeaderOffset != headerOffset) continue;
    entry = candidate;
    return true;
  }
  return false;
}

std::int32_t LoadDirectory(KeptDirectory& kept, const char* path, plat::File& archive,
                           std::shared_ptr<const ArchiveDirectory>& directory) {
  directory.reset();
  // The members' headers and data are read in runs, at offsets that mostly follow each other.
  if (!archive.IsOpen() && archive.Open(path, plat::File::Access::ReadAhead) != plat::kOk) {
    return zrBadArchive;
  }
  plat::FileStamp stamp;
  Raise(archive.Stamp(stamp));
  if (kept.Directory != nullptr && kept.Stamp.SameAs(stamp) &&
      (kept.Stamp.settled || TailUnchanged(archive, kept, stamp.size))) {
    // The tail read after this stamp is the kept directory's: once the stamp has settled, any
    // later write changes it, and the tail need not be read again (an archive written just
    // before the run would otherwise be read again for every call).
    kept.Stamp = stamp;
    directory = kept.Directory;
    return zrOk;
  }

  std::unique_ptr<std::uint8_t[]> buffer;
  std::int32_t length = 0;
  DirectoryLocation location;
  std::int32_t result = ReadDirectoryBytes(archive, stamp.size, buffer, length, location);
  auto parsed = std::make_shared<ArchiveDirectory>();
  if (result == zrOk) {
    result = ParseDirectory(
        buffer.get(), length, location,
        [&parsed](const DirectoryEntry& entry, const char* name) { parsed->Add(entry, name); });
    if (result == zrOk && parsed->Count() == 0) result = zrEndOfDirectory;
  }
  if (result != zrOk) {
    archive.Close();  // an error closing a file only read from changes nothing
    return result;
  }
  parsed->Seal();
  kept.Stamp = stamp;
  kept.Directory = parsed;
  // Where the archive lies behind a prefix, bytes before the directory took part in finding it.
  kept.TailStart = location.prefix == 0 ? location.start : -1;
  if (kept.TailStart >= 0 && !TailCrc(archive, kept.TailStart, stamp.size, kept.TailCrc)) {
    kept.TailStart = -1;
  }
  directory = std::move(parsed);
  return zrOk;
}

}  // namespace unzip
