#include "tests/support/engine/DecoderHarness.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/msg/Msg.h"
#include "tests/support/TempDir.h"
#include "unzip/InputOutput.h"

namespace testing_support {

DecoderRun RunDecoder(Decoder decoder, const std::vector<std::uint8_t>& compressed,
                      const DecoderSetup& setup) {
  using namespace unzip;
  TempDir dir;
  std::vector<std::uint8_t> archive = setup.before;
  archive.insert(archive.end(), compressed.begin(), compressed.end());
  archive.insert(archive.end(), setup.after.begin(), setup.after.end());
  WriteAll(dir / "archive.zip", archive);
  WriteAll(dir / "out.bin", "");

  EngineState& engine = Engine;
  MemberState& member = engine.Member;
  if (member.ArchiveFile.Open((dir / "archive.zip").string(), plat::File::Access::Read) != 0 ||
      member.ArchiveFile.Seek(static_cast<std::int64_t>(setup.before.size())) != 0) {
    throw std::runtime_error("cannot open the test archive");
  }
  auto access = setup.outputReadOnly ? plat::File::Access::Read : plat::File::Access::Create;
  if (member.OutputFile.Open((dir / "out.bin").string(), access) != 0) {
    throw std::runtime_error("cannot create the test output");
  }
  auto window = std::make_unique<std::uint8_t[]>(kLargestWindowSize);
  std::memset(window.get(), 0, kLargestWindowSize);
  engine.Output.OutputWindow = window.get();

  member.CompressedSize = setup.compressedSize >= 0 ? setup.compressedSize
                                                    : static_cast<std::int64_t>(compressed.size());
  member.UncompressedSize = setup.uncompressedSize;
  member.MemberFlags = setup.flags;
  engine.Output.OutputLimit = setup.outputLimit;
  DecoderRun run;
  static std::vector<std::int64_t>* trace = nullptr;
  if (setup.traceEvents) {
    trace = &run.events;
    msg::Hooks hooks;
    hooks.pumpMessages = [](std::intptr_t) { trace->push_back(-1 - Engine.Input.BytesRead); };
    msg::SetHooks(hooks);
    engine.Report.ReportCallback = [](std::int32_t count, TReportRecord*) {
      trace->push_back(count);
    };
  }
  BeginMember(engine, 0, 0);

  run.result = decoder(engine);
  if (setup.traceEvents) {
    msg::ResetHooks();
    engine.Report.ReportCallback = nullptr;
    trace = nullptr;
  }
  const InputState& in = engine.Input;
  run.input = {in.BitBuffer, in.BitCount, in.InputPos, in.BytesRead, in.InputExhausted};
  FinishCrc(member.RunningCrc);
  run.crc = member.RunningCrc;
  engine.Output.OutputWindow = nullptr;
  engine.Output.OutputLimit = kNoOutputLimit;
  member.ArchiveFile.Close();
  member.OutputFile.Close();
  run.output = ReadAll(dir / "out.bin");
  return run;
}

std::uint32_t ReferenceCrc32(const std::vector<std::uint8_t>& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace testing_support
