// Shared by the fuzz targets of the shrunk and imploded decoders: puts one input's bytes into
// a scratch archive file and prepares the engine state as member extraction does, then runs a
// decoder and closes everything again.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "unzip/EngineState.h"

namespace legacy_fuzz {

struct MemberSizes {
  std::int32_t compressed;
  std::int32_t uncompressed;
  std::uint16_t flags;
};

// The compressed size as the member may declare it: exact, "sizes follow the data", or off by
// up to 255 bytes either way.
inline std::int32_t DeclaredSize(std::uint8_t mode, std::uint8_t adjust, std::size_t size) {
  const auto exact = static_cast<std::int32_t>(size);
  switch (mode & 3) {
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

// The archive and output files live in one scratch folder for the whole run.
class Scratch {
 public:
  explicit Scratch(const char* name) {
    folder_ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vt2-" + name +
              "-XXXXXX";
    if (mkdtemp(folder_.data()) == nullptr) std::abort();
    archive_ = folder_ + "/member.bin";
    output_ = folder_ + "/out.bin";
  }
  ~Scratch() {
    std::remove(archive_.c_str());
    std::remove(output_.c_str());
    rmdir(folder_.c_str());
  }

  std::int32_t Run(const std::uint8_t* data, std::size_t size, const MemberSizes& sizes,
                   std::int32_t (*decoder)(unzip::EngineState&)) {
    using namespace unzip;
    std::FILE* file = std::fopen(archive_.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
      std::abort();
    }
    EngineState& engine = Engine;
    MemberState& member = engine.Member;
    if (member.ArchiveFile.Open(archive_, plat::File::Access::Read) != 0 ||
        member.OutputFile.Open(output_, plat::File::Access::Create) != 0) {
      std::abort();
    }
    auto window = std::make_unique<std::uint8_t[]>(kOutputWindowSize);
    std::memset(window.get(), 0, kOutputWindowSize);
    engine.Output.OutputWindow = window.get();
    member.CompressedSize = sizes.compressed;
    member.UncompressedSize = sizes.uncompressed;
    member.MemberFlags = sizes.flags;
    BeginMember(engine, 0, 0);

    const std::int32_t result = decoder(engine);

    engine.Output.OutputWindow = nullptr;
    member.ArchiveFile.Close();
    member.OutputFile.Close();
    return result;
  }

 private:
  std::string folder_, archive_, output_;
};

}  // namespace legacy_fuzz
