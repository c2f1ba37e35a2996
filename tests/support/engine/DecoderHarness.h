// Runs one of the engine's decoders on a byte string the way member extraction does: the
// compressed bytes lie in an archive file at the member's data offset, the output file is open
// and empty, the member state and the input layer are prepared, the window is zero-filled.
#pragma once

#include <cstdint>
#include <vector>

#include "unzip/EngineState.h"

namespace testing_support {

struct DecoderSetup {
  std::int64_t compressedSize = -1;   // -1: the size of the compressed bytes
  std::int64_t uncompressedSize = 0;  // the member's declared size (Explode uses it)
  std::uint16_t flags = 0;            // general-purpose flags (implode variant, bit 3)
  std::vector<std::uint8_t> before;   // bytes in the archive before the member's data
  std::vector<std::uint8_t> after;    // bytes in the archive after the member's data
  bool outputReadOnly = false;        // open the output file so that writes fail
  std::int64_t outputLimit = unzip::kNoOutputLimit;  // the most the member may write
  // Record the decoder's pumps and reports in DecoderRun::events (installs message hooks and a
  // report callback for the run, and removes them after).
  bool traceEvents = false;
};

// The input layer as a decoder left it.
struct InputAfter {
  std::uint32_t bitBuffer = 0;
  int bitCount = 0;
  std::int32_t inputPos = 0;
  std::int64_t bytesRead = 0;
  bool exhausted = false;
  bool operator==(const InputAfter&) const = default;
};

struct DecoderRun {
  std::int32_t result = 0;
  std::vector<std::uint8_t> output;  // what reached the output file
  std::uint32_t crc = 0;             // RunningCrc after FinishCrc
  InputAfter input;
  // With traceEvents: each pump as -1 - BytesRead at that moment, each report as its count.
  std::vector<std::int64_t> events;
};

// Runs on the engine's one instance, unzip::Engine, which keeps the state the decoder left.
using Decoder = std::int32_t (*)(unzip::EngineState& engine);
DecoderRun RunDecoder(Decoder decoder, const std::vector<std::uint8_t>& compressed,
                      const DecoderSetup& setup = {});

// CRC-32 of the ZIP format, computed bit by bit (independent of the engine's table).
std::uint32_t ReferenceCrc32(const std::vector<std::uint8_t>& data);

}  // namespace testing_support
