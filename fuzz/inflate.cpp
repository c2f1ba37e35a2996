// Fuzz target: Inflate on arbitrary compressed bytes, set up as member extraction sets it up.
//
// Input layout: byte 0 picks how the member's compressed size is declared, byte 1 is an
// adjustment for it, the rest is the member's data in the archive:
//   0: the data's size;  1: "sizes follow the data" (2147483647);
//   2: the data's size less byte 1 (at least 0);  3: the data's size plus byte 1.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/InputOutput.h"

namespace {

// A folder in memory where there is one (the target writes two files per input), removed at
// exit.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string name = std::string(base) + "/vt2-fuzz-inflate-XXXXXX";
      if (mkdtemp(name.data()) != nullptr) {
        path = name;
        return;
      }
    }
    std::abort();
  }
  ~ScratchFolder() {
    std::remove((path + "/member.bin").c_str());
    std::remove((path + "/out.bin").c_str());
    rmdir(path.c_str());
  }
};

const std::string& Scratch() {
  static const ScratchFolder folder;
  return folder.path;
}

const std::string& ArchivePath() {
  static const std::string path = Scratch() + "/member.bin";
  return path;
}

const std::string& OutputPath() {
  static const std::string path = Scratch() + "/out.bin";
  return path;
}

bool WriteArchive(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(ArchivePath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

std::int32_t DeclaredSize(std::uint8_t mode, std::uint8_t adjust, std::size_t size) {
  const auto exact = static_cast<std::int32_t>(size);
  switch (mode % 4) {
    case 1:
      return unzip::kSizeFollowsData;
    case 2:
      return exact > adjust ? exact - adjust : 0;
    case 3:
      return exact + adjust;
    default:
      return exact;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace unzip;
  if (size < 2 || size > (1u << 20)) return 0;
  if (!WriteArchive(data + 2, size - 2)) std::abort();

  if (ArchiveFile.Open(ArchivePath(), plat::File::Access::Read) != 0) std::abort();
  if (OutputFile.Open(OutputPath(), plat::File::Access::Create) != 0) std::abort();
  auto window = std::make_unique<std::uint8_t[]>(kOutputWindowSize);
  std::memset(window.get(), 0, kOutputWindowSize);
  OutputWindow = window.get();
  CompressedSize = DeclaredSize(data[0], data[1], size - 2);
  BytesRead = 0;
  AbortRequested = false;
  InputExhausted = false;
  NotifyWindow = 0;
  NotifyCommand = 0;
  LastPercent = 0;
  ResetCrc();

  const std::int32_t result = Inflate();
  switch (result) {
    case zrOk:
    case zrReadError:
    case zrBadData:
    case 1:
    case 3:
      break;
    default:
      std::abort();  // no other outcome exists for deflated data
  }

  OutputWindow = nullptr;
  ArchiveFile.Close();
  OutputFile.Close();
  return 0;
}
