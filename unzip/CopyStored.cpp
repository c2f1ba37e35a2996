// Method 0: the member's bytes are copied from the archive to the output file in window-sized
// blocks, straight into the output window without the input buffer.
#include <algorithm>
#include <cstdint>

#include "unzip/Decoders.h"
#include "unzip/InputOutput.h"

namespace unzip {

std::int32_t CopyStored() {
  while (BytesRead < CompressedSize && !AbortRequested) {
    const std::int32_t n = std::min(CompressedSize - BytesRead, kOutputWindowSize);
    std::uint32_t got = 0;
    const plat::ErrorCode error =
        ArchiveFile.Read(OutputWindow, static_cast<std::uint32_t>(n), got);
    if (error != plat::kOk || got != static_cast<std::uint32_t>(n)) return zrReadError;
    if (!WriteWindow(n)) return zrWriteError;
    BytesRead += n;
    PumpMessages();
    ReportProgress();
  }
  // An abort seen at the report after the last block still fails the member.
  return AbortRequested ? zrAborted : zrOk;
}

}  // namespace unzip
