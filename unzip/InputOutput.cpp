#include "unzip/InputOutput.h"

#include <array>
#include <cassert>
#include <cstddef>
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

namespace {

// The same CRC eight bytes a step ("slicing by eight"): entry n of table k is the register after
// the byte n and then k zero bytes went through it, so eight lookups combine eight bytes at
// once. Table 0 is CrcTable's rule; the others follow from it.
using CrcSlices = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcSlices MakeCrcSlices() {
  CrcSlices slices{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    slices[0][n] = crc;
  }
  for (std::size_t k = 1; k < slices.size(); ++k)
    for (std::size_t n = 0; n < 256; ++n)
      slices[k][n] = (slices[k - 1][n] >> 8) ^ slices[0][slices[k - 1][n] & 0xFFu];
  return slices;
}

constexpr CrcSlices kCrcSlices = MakeCrcSlices();

std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace

void UpdateCrc(const std::uint8_t* data, std::uint16_t count) {
  const CrcSlices& s = kCrcSlices;
  std::uint32_t crc = RunningCrc;
  std::uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint32_t low = LittleEndian32(data + i) ^ crc;
    const std::uint32_t high = LittleEndian32(data + i + 4);
    crc = s[7][low & 0xFFu] ^ s[6][(low >> 8) & 0xFFu] ^ s[5][(low >> 16) & 0xFFu] ^
          s[4][low >> 24] ^ s[3][high & 0xFFu] ^ s[2][(high >> 8) & 0xFFu] ^
          s[1][(high >> 16) & 0xFFu] ^ s[0][high >> 24];
  }
  for (; i < count; ++i) crc = CrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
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
