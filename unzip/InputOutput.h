// Buffered compressed input, the bit accumulator, the output's flush with its running CRC-32
// (unzip/Crc32.h) and the message pump / progress / abort poll.
#pragma once

#include <cassert>
#include <cstdint>

#include "unzip/Crc32.h"
#include "unzip/EngineState.h"

namespace unzip {

// Input. A decoder that reads through the buffer starts with EmptyInput, so that its first
// request refills.
void EmptyInput(InputState& input);
void RefillInput(EngineState& engine);
std::uint8_t NextByte(EngineState& engine);
void RequireBits(EngineState& engine, std::uint8_t n);  // n <= 25
// Discards the n lowest bits, which the caller required.
inline void DropBits(InputState& input, std::uint8_t n) {
  assert(n <= input.BitCount && "only bits that were required may be dropped");
  input.BitBuffer = n >= 32 ? 0 : input.BitBuffer >> n;
  input.BitCount = static_cast<std::uint8_t>(input.BitCount - n);
}
// The next n bits (n <= 16) as a number, first bit lowest.
inline std::uint32_t TakeBits(EngineState& engine, std::uint8_t n) {
  RequireBits(engine, n);
  const std::uint32_t bits = engine.Input.BitBuffer & ((1u << n) - 1u);
  DropBits(engine.Input, n);
  return bits;
}

// Output. Each writes its bytes to the output file, runs them through the running CRC (also
// after a failed write) and reports the count written to the running call's report callback, or
// else to the one set; true when all were written. Bytes that would take the member's output
// past its OutputLimit are not written at all: false, with LimitPassed set, which makes the
// member fail as damaged data.
bool WriteOutput(EngineState& engine, const std::uint8_t* data, std::uint32_t n);
// OutputWindow[0..n-1], n up to the decoder's window size (kLargestWindowSize at most).
bool WriteWindow(EngineState& engine, std::int32_t n);

void PumpMessages(ProgressState& progress);
// The percentage of compressedSize (not 0) that bytesRead makes, truncated; 100 for anything
// outside 0..100.
std::int64_t ProgressPercent(std::int64_t bytesRead, std::int64_t compressedSize);
// Passes on the percentage of compressedSize that bytesRead makes when it changed, and polls
// for an abort then.
void ReportProgress(ProgressState& progress, std::int64_t bytesRead, std::int64_t compressedSize);

}  // namespace unzip
