// Fuzz target: extraction by name of every member of an arbitrary archive into a scratch
// destination. Nothing may be written outside the destination, and the engine must come back
// from every input with its busy flag, window storage, files and current folder released.
//
// Input layout: byte 0 bit 0 asks for flattened paths; the rest is the archive file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// True when the scratch folder holds nothing but the archive and the destination.
bool NothingOutsideDestination(const std::filesystem::path& archive,
                               const std::filesystem::path& destination) {
  for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
    if (entry.path() != archive && entry.path() != destination) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace unzip;
  if (size < 1 || size > (1u << 16)) return 0;
  const std::filesystem::path archive = Scratch() / "in.zip";
  const std::filesystem::path destination = Scratch() / "dest";
  if (!WriteArchive(archive, data + 1, size - 1)) std::abort();
  std::filesystem::create_directory(destination);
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
  if (!NothingOutsideDestination(archive, destination)) std::abort();

  // Extracted files and folders may carry the read-only attribute (no write bits).
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(destination, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(destination, ignored);
  if (std::filesystem::exists(destination)) std::abort();
  return 0;
}
