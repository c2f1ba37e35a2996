// Fuzz target: extraction by name of every member of an arbitrary archive into a scratch
// destination that holds links to a folder outside it ("L", "Sub/Deep") and to a read-only file
// there ("F"). Nothing may be written outside the destination, what the links lead to must stay
// as it was, and the engine must come back from every input with its busy flag, window storage,
// files and current folder released.
//
// Input layout: byte 0 bit 0 asks for flattened paths; the rest is the archive file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "unzip/EngineState.h"
#include "unzip/Unzip.h"

namespace {

// Output beyond this many bytes per input ends the call (a small archive can declare a great
// deal of output, and many directory entries may name the same member).
constexpr std::int64_t kOutputBudget = 16 << 20;

struct BudgetExceeded {};

std::int64_t OutputSoFar = 0;

void CountOutput(std::int32_t code, unzip::TReportRecord* record) {
  if (record->Status != unzip::rpBytesWritten) return;
  OutputSoFar += code;
  if (OutputSoFar > kOutputBudget) throw BudgetExceeded{};
}

// A folder in memory where there is one, removed at exit.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string name = std::string(base) + "/vt2-fuzz-extract-XXXXXX";
      if (mkdtemp(name.data()) != nullptr) {
        path = name;
        return;
      }
    }
    std::abort();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& Scratch() {
  static const ScratchFolder folder;
  return folder.path;
}

bool WriteArchive(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

// The folder the destination's links lead to, with a read-only file of known bytes.
constexpr char kVictimBytes[] = "kept as it was";

void MakeOutside(const std::filesystem::path& outside) {
  std::filesystem::create_directory(outside);
  if (!WriteArchive(outside / "victim.txt", reinterpret_cast<const std::uint8_t*>(kVictimBytes),
                    sizeof kVictimBytes)) {
    std::abort();
  }
  std::filesystem::permissions(outside / "victim.txt", std::filesystem::perms::owner_read);
}

void MakeLinks(const std::filesystem::path& destination, const std::filesystem::path& outside) {
  std::filesystem::create_directory_symlink(outside, destination / "L");
  std::filesystem::create_symlink(outside / "victim.txt", destination / "F");
  std::filesystem::create_directory(destination / "Sub");
  std::filesystem::create_directory_symlink(outside, destination / "Sub" / "Deep");
}

bool OutsideUntouched(const std::filesystem::path& outside) {
  std::error_code error;
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(outside, error)) {
    if (entry.path().filename() != "victim.txt") return false;
    ++entries;
  }
  const auto status = std::filesystem::symlink_status(outside / "victim.txt", error);
  if (error || entries != 1 || status.type() != std::filesystem::file_type::regular ||
      status.permissions() != std::filesystem::perms::owner_read) {
    return false;
  }
  std::FILE* file = std::fopen((outside / "victim.txt").c_str(), "rb");
  if (file == nullptr) return false;
  char bytes[sizeof kVictimBytes + 1] = {};
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return got == sizeof kVictimBytes && std::memcmp(bytes, kVictimBytes, got) == 0;
}

// True when the scratch folder holds nothing but the archive, the destination and the folder
// outside it.
bool NothingElseInScratch(const std::filesystem::path& archive,
                          const std::filesystem::path& destination,
                          const std::filesystem::path& outside) {
  for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
    if (entry.path() != archive && entry.path() != destination && entry.path() != outside) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace unzip;
  if (size < 1 || size > (1u << 16)) return 0;
  const std::filesystem::path archive = Scratch() / "in.zip";
  const std::filesystem::path destination = Scratch() / "dest";
  const std::filesystem::path outside = Scratch() / "outside";
  if (!WriteArchive(archive, data + 1, size - 1)) std::abort();
  if (!std::filesystem::exists(outside)) MakeOutside(outside);
  std::filesystem::create_directory(destination);
  MakeLinks(destination, outside);
  const std::filesystem::path folderBefore = std::filesystem::current_path();

  SetFlattenPaths((data[0] & 1) != 0);
  OutputSoFar = 0;
  try {
    const std::int32_t result =
        ExtractWithCallbacks(archive.c_str(), destination.c_str(), "*.*", CountOutput, nullptr);
    if (result < 0 && result != zrNoDirectory && result != zrNotZip && result != zrReadError &&
        result != zrBadData && result != zrCannotOpenArchive) {
      std::abort();  // no other fatal outcome exists for a readable archive and destination
    }
  } catch (const BudgetExceeded&) {
  }

  if (EngineBusy() || Engine.Output.OutputWindow != nullptr || Engine.Member.ArchiveFile.IsOpen() ||
      Engine.Member.OutputFile.IsOpen() || Engine.Report.ReportCallback != nullptr) {
    std::abort();  // the engine's resources must be released on every way out
  }
  if (std::filesystem::current_path() != folderBefore) std::abort();
  if (!NothingElseInScratch(archive, destination, outside)) std::abort();
  if (!OutsideUntouched(outside)) std::abort();

  // Extracted files and folders may carry the read-only attribute (no write bits); the links
  // are left as they are, so that what they lead to keeps its own.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(destination, ignored)) {
    if (entry.is_symlink(ignored)) continue;
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(destination, ignored);
  if (std::filesystem::exists(destination)) std::abort();
  return 0;
}
