// Method 0: the member's bytes are copied from the archive to the output file in window-sized
// blocks, straight into the output window without the input buffer.
#include <algorithm>
#include <cstdint>

#include "unzip/Decoders.h"
#include "unzip/InputOutput.h"

namespace unzip {

std::int32_t CopyStored(EngineState& engine) {
  MemberState& member = engine.Member;
  std::int64_t& bytesRead = engine.Input.BytesRead;
  ProgressState& progress = engine.Progress;
  while (bytesRead < member.CompressedSize && !progress.AbortRequested) {
    const auto n = static_cast<std::int32_t>(
        std::min<std::int64_t>(member.CompressedSize - bytesRead, kOutputWindowSize));
    std::uint32_t got = 0;
    const plat::ErrorCode error =
        member.ArchiveFile.Read(engine.Output.OutputWindow, static_cast<std::uint32_t>(n), got);
    if (error != plat::kOk || got != static_cast<std::uint32_t>(n)) return zrReadError;
    if (!WriteWindow(engine, n)) return zrWriteError;
    bytesRead += n;
    PumpMessages(progress);
    ReportProgress(progress, bytesRead, member.CompressedSize);
  }
  // An abort seen at the report after the last block still fails the member.
  return progress.AbortRequested ? zrAborted : zrOk;
}

}  // namespace unzip
