// Shared by the fuzz targets of the decoders: puts one input's bytes into a scratch archive
// file and prepares the engine state as member extraction does, then runs a decoder and closes
// everything again; a traced run also records what the decoder did.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/msg/Msg.h"
#include "unzip/EngineState.h"
#include "unzip/InputOutput.h"

namespace legacy_fuzz {

// What a traced run saw: the result, the output's CRC-32 and the bytes reported written, each
// pump (as -1 - the bytes read by then) and report (as its count) in order, and the input
// layer as the decoder left it.
struct Trace {
  std::int32_t result = 0;
  std::uint32_t crc = 0;
  std::int64_t written = 0;
  std::vector<std::int64_t> events;
  std::uint32_t bitBuffer = 0;
  int bitCount = 0;
  std::int32_t inputPos = 0;
  std::int32_t bytesRead = 0;
  bool SameInputAs(const Trace& other) const {
    return bitBuffer == other.bitBuffer && bitCount == other.bitCount &&
           inputPos == other.inputPos && bytesRead == other.bytesRead;
  }
};

struct MemberSizes {
  std::int64_t compressed;
  std::int64_t uncompressed;
  std::uint16_t flags;
};

// The compressed size as the member may declare it: exact, "sizes follow the data", or off by
// up to 255 bytes either way.
inline std::int64_t DeclaredSize(std::uint8_t mode, std::uint8_t adjust, std::size_t size) {
  const auto exact = static_cast<std::int64_t>(size);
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

  Trace RunTraced(const std::uint8_t* data, std::size_t size, const MemberSizes& sizes,
                  std::int32_t (*decoder)(unzip::EngineState&)) {
    static Trace* trace = nullptr;
    Trace run;
    trace = &run;
    msg::Hooks hooks;
    hooks.pumpMessages = [](std::intptr_t) {
      trace->events.push_back(-1 - unzip::Engine.Input.BytesRead);
    };
    msg::SetHooks(hooks);
    unzip::Engine.Report.ReportCallback = [](std::int32_t count, unzip::TReportRecord*) {
      trace->events.push_back(count);
      trace->written += count;
    };
    run.result = Run(data, size, sizes, decoder);
    msg::ResetHooks();
    unzip::Engine.Report.ReportCallback = nullptr;
    trace = nullptr;
    const unzip::EngineState& engine = unzip::Engine;
    run.crc = engine.Member.RunningCrc;
    run.bitBuffer = engine.Input.BitBuffer;
    run.bitCount = engine.Input.BitCount;
    run.inputPos = engine.Input.InputPos;
    run.bytesRead = engine.Input.BytesRead;
    return run;
  }

  // The output file of the last run.
  std::vector<std::uint8_t> Output() const {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(output_.c_str(), "rb")) {
      std::uint8_t block[4096];
      for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
      std::fclose(file);
    }
    return bytes;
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
    auto window = std::make_unique<std::uint8_t[]>(kLargestWindowSize);
    std::memset(window.get(), 0, kLargestWindowSize);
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
