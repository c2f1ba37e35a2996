#include "unzip/InputOutput.h"

#include <cassert>
#include <cstdint>

#include "platform/msg/Msg.h"
#include "unzip/CrcTable.h"

namespace unzip {

void RefillInput() {
  // In 64 bits, so that the "sizes follow the data" marker (2147483647) never ends input early.
  // The + 2 lets one more refill serve a decoder's look-ahead of up to two bytes past the data.
  if (static_cast<std::int64_t>(BytesRead) > static_cast<std::int64_t>(CompressedSize) + 2) {
    // The stale contents count as a full buffer; the decoder sees InputExhausted and stops.
    InputLast = kInputBufferSize - 1;
    InputExhausted = true;
    InputPos = 0;
    return;
  }
  PumpMessages();
  ReportProgress();  // the percentage of the bytes read before this refill

  std::uint32_t got = 0;
  const plat::ErrorCode error = ArchiveFile.Read(InputBuffer, kInputBufferSize, got);
  if (error != plat::kOk || got == 0) {
    got = kInputBufferSize;
    InputExhausted = true;
  }
  // Saturates rather than wrapping: past 2 GiB of input the count no longer matters, but a
  // wrap to a negative count would let reading go on after the member's end.
  const std::int64_t total = static_cast<std::int64_t>(BytesRead) + got;
  BytesRead = total > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(total);
  InputLast = static_cast<std::int32_t>(got) - 1;
  InputPos = 0;
}

std::uint8_t NextByte() {
  if (InputPos > InputLast) RefillInput();
  return InputBuffer[InputPos++];
}

void RequireBits(std::uint8_t n) {
  assert(n <= 25 && "a wider request would shift held bits out of the accumulator");
  while (BitCount < n) {
    if (InputPos > InputLast) RefillInput();
    BitBuffer |= static_cast<std::uint32_t>(InputBuffer[InputPos++]) << BitCount;
    BitCount = static_cast<std::uint8_t>(BitCount + 8);
  }
}

void DropBits(std::uint8_t n) {
  assert(n <= BitCount && "only bits that were required may be dropped");
  BitBuffer = n >= 32 ? 0 : BitBuffer >> n;
  BitCount = static_cast<std::uint8_t>(BitCount - n);
}

bool WriteWindow(std::int32_t n) {
  assert(n >= 0 && n <= kOutputWindowSize);
  std::uint32_t put = 0;
  bool ok = true;
  if (n > 0) {
    const plat::ErrorCode error =
        OutputFile.Write(OutputWindow, static_cast<std::uint32_t>(n), put);
    ok = error == plat::kOk && put == static_cast<std::uint32_t>(n);
    UpdateCrc(OutputWindow, static_cast<std::uint16_t>(n));  // also after a failed write
  }
  if (ok && ReportCallback != nullptr) {
    ReportRecord.Status = rpBytesWritten;
    ReportCallback(static_cast<std::int32_t>(put), &ReportRecord);
  }
  return ok;
}

void ResetCrc() {
  RunningCrc = 0xFFFFFFFFu;
}

void UpdateCrc(const std::uint8_t* data, std::uint16_t count) {
  std::uint32_t crc = RunningCrc;
  for (std::uint16_t i = 0; i < count; ++i) crc = CrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  RunningCrc = crc;
}

void FinishCrc() {
  RunningCrc = ~RunningCrc;
}

void PumpMessages() {
  LastPumpTick = msg::TickCount();
  msg::PumpMessages(NotifyWindow);
}

void ReportProgress() {
  if (CompressedSize == 0) return;
  std::int64_t percent = static_cast<std::int64_t>(BytesRead) * 100 / CompressedSize;
  if (percent < 0 || percent > 100) percent = 100;
  if (percent == LastPercent) return;
  LastPercent = static_cast<std::int32_t>(percent);
  if (NotifyWindow != 0) {
    std::int16_t value = static_cast<std::int16_t>(percent);
    msg::SendCommand(NotifyWindow, NotifyCommand, &value);
    AbortRequested = value == -1;  // the receiver's way of asking for an abort
  } else if (NotifyCommand != 0) {
    AbortRequested = msg::KeyDown(NotifyCommand);
  }
}

}  // namespace unzip
