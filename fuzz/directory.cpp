// Fuzz target: the directory reader on arbitrary archive bytes, ZIP64 records and archives
// behind a prefix among them (seeds from tests/data/zip64, and zip64-every-field.zip: every
// field a ZIP64 extra field can hold, a 64-bit data descriptor, a ZIP64 end record). The bytes
// become a file that is tested as a ZIP archive, walked entry by entry, totalled, and whose entry
// names are matched against a few patterns and against each other. Whatever the ZIP64 fields
// claim, a directory that opens keeps every member inside the archive and apart from the others.
// The directory as extraction by name loads it must hold what the walk gave, and find for every
// pattern what MatchWildcard accepts.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Os.h"
#include "unzip/DirectoryReader.h"
#include "unzip/ZipFormat.h"

namespace {

// A folder in memory where there is one, removed at exit.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string name = std::string(base) + "/vt2-fuzz-directory-XXXXXX";
      if (mkdtemp(name.data()) != nullptr) {
        path = name;
        return;
      }
    }
    std::abort();
  }
  ~ScratchFolder() {
    std::remove((path + "/archive.zip").c_str());
    rmdir(path.c_str());
  }
};

const std::string& ArchivePath() {
  static const ScratchFolder folder;
  static const std::string path = folder.path + "/archive.zip";
  return path;
}

void WriteArchive(const std::uint8_t* data, std::size_t size) {
  plat::File file;
  std::uint32_t put = 0;
  if (file.Open(ArchivePath(), plat::File::Access::Create) != plat::kOk ||
      file.Write(data, static_cast<std::uint32_t>(size), put) != plat::kOk || put != size) {
    std::abort();
  }
}

// Every entry's name and fields as a walk gives them.
struct WalkedEntry {
  std::string name;
  unzip::DirectoryEntry fields;
};

bool SameFields(const unzip::DirectoryEntry& a, const unzip::DirectoryEntry& b) {
  return a.DateTime == b.DateTime && a.Size == b.Size && a.PackedSize == b.PackedSize &&
         a.HeaderOffset == b.HeaderOffset && a.Method == b.Method && a.Attributes == b.Attributes &&
         a.Flags == b.Flags && a.Crc == b.Crc && a.NameLength == b.NameLength &&
         a.NameCrc == b.NameCrc;
}

// Every member's local header, name and compressed data inside the archive and before the
// directory, no two sharing a byte; sizes not negative.
void CheckMemberBounds(const std::vector<WalkedEntry>& walked, std::int64_t archiveSize) {
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const WalkedEntry& entry : walked) {
    const unzip::DirectoryEntry& e = entry.fields;
    if (e.Size < 0 || e.PackedSize < 0 || e.HeaderOffset < 0) std::abort();
    const std::int64_t dataStart =
        e.HeaderOffset + unzip::zipformat::kLocalHeaderSize + e.NameLength;
    if (dataStart > archiveSize || e.PackedSize > archiveSize - dataStart) std::abort();
    spans.emplace_back(e.HeaderOffset, dataStart + e.PackedSize);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) std::abort();
  }
}

// The loaded directory against the walk: the same entries, and for each pattern the entries
// MatchWildcard accepts, in directory order.
void CheckLoadedDirectory(const char* path, std::int32_t openResult,
                          const std::vector<WalkedEntry>& walked) {
  unzip::KeptDirectory kept;
  plat::File archive;
  std::shared_ptr<const unzip::ArchiveDirectory> directory;
  const std::int32_t result = unzip::LoadDirectory(kept, path, archive, directory);
  if (result != openResult) std::abort();
  if (result != unzip::zrOk) return;
  if (directory->Count() != walked.size()) std::abort();
  std::vector<std::string> patterns = {"", "*.*", "*", "A?C*", "*\\*.DAT"};
  for (std::size_t i = 0; i < walked.size(); ++i) {
    if (walked[i].name != directory->Name(i) ||
        !SameFields(walked[i].fields, directory->Entry(i))) {
      std::abort();
    }
    patterns.push_back(walked[i].name);
    std::string upper = walked[i].name;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    patterns.push_back(upper);
  }
  std::vector<std::uint32_t> found;
  std::vector<std::uint32_t> expected;
  for (const std::string& pattern : patterns) {
    expected.clear();
    for (std::uint32_t i = 0; i < directory->Count(); ++i) {
      if (unzip::MatchWildcard(pattern.c_str(), directory->Name(i))) expected.push_back(i);
    }
    directory->FindMatches(pattern.c_str(), found);
    if (found != expected) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteArchive(data, size);
  const char* path = ArchivePath().c_str();

  unzip::IsZipArchive(path);
  unzip::DirectoryScan scan;
  std::vector<WalkedEntry> walked;
  const std::int32_t openResult = unzip::OpenDirectory(path, scan);
  if (openResult == unzip::zrOk) {
    // Each name also serves as the pattern for the next, so that the input picks patterns too.
    char previous[unzip::kMaxMemberName + 1] = "*A*A*?";
    do {
      if (std::strlen(scan.Name) > unzip::kMaxMemberName) std::abort();
      walked.push_back({scan.Name, scan});
      for (const char* pattern :
           {"*.*", "*.TXT", "DOCS\\*", "a?c*", "*\\*.dat", static_cast<const char*>(previous)})
        unzip::MatchWildcard(pattern, scan.Name);
      std::memcpy(previous, scan.Name, sizeof previous);
    } while (unzip::NextDirectoryEntry(scan) == unzip::zrOk);
    if (scan.IsOpen()) std::abort();  // a walk that ends closes the scan
    CheckMemberBounds(walked, static_cast<std::int64_t>(size));
  }
  unzip::CloseDirectory(scan);
  CheckLoadedDirectory(path, openResult, walked);

  std::int32_t packed = 0;
  unzip::ArchiveTotals(path, packed);
  return 0;
}
