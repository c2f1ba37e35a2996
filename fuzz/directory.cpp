// Fuzz target: the directory reader on arbitrary archive bytes. The bytes become a file that is
// tested as a ZIP archive, walked entry by entry, totalled, and whose entry names are matched
// against a few patterns and against each other.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/Os.h"
#include "unzip/DirectoryReader.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteArchive(data, size);
  const char* path = ArchivePath().c_str();

  unzip::IsZipArchive(path);
  unzip::DirectoryScan scan;
  if (unzip::OpenDirectory(path, scan) == unzip::zrOk) {
    // Each name also serves as the pattern for the next, so that the input picks patterns too.
    char previous[unzip::kMaxMemberName + 1] = "*A*A*?";
    do {
      if (std::strlen(scan.Name) > unzip::kMaxMemberName) std::abort();
      for (const char* pattern :
           {"*.*", "*.TXT", "DOCS\\*", "a?c*", "*\\*.dat", static_cast<const char*>(previous)})
        unzip::MatchWildcard(pattern, scan.Name);
      std::memcpy(previous, scan.Name, sizeof previous);
    } while (unzip::NextDirectoryEntry(scan) == unzip::zrOk);
    if (scan.IsOpen()) std::abort();  // a walk that ends closes the scan
  }
  unzip::CloseDirectory(scan);

  std::int32_t packed = 0;
  unzip::ArchiveTotals(path, packed);
  return 0;
}
