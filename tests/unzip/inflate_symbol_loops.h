// The fast symbol loop against the careful loop alone, for the suites of both formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/engine/DecoderHarness.h"
#include "tests/unzip/inflate_stream_writer.h"
#include "unzip/Decoders.h"
#include "unzip/InflateSymbols.h"

namespace inflate_testing {

using testing_support::Decoder;
using testing_support::DecoderRun;
using testing_support::DecoderSetup;
using testing_support::RunDecoder;

// Bytes after the member's data, as the next header or the directory would be: the input buffer
// holds them, so the fast loop can run up to the stream's end.
inline const std::vector<std::uint8_t> kFollowing(64, 0x5A);

inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

class SymbolLoops {
 public:
  // Runs the decoder given: Inflate, or Inflate64 for Deflate64 streams.
  explicit SymbolLoops(Decoder decoder = unzip::Inflate) : decoder_(decoder) {}
  ~SymbolLoops() { unzip::SetFastSymbolLoop(unzip::FastSymbolLoop::Best); }

  // Decodes with the careful loop alone and with each fast loop (the one for any processor and
  // the best this one runs), expects the runs to agree in everything, and returns the last.
  DecoderRun Compare(const std::vector<std::uint8_t>& stream, DecoderSetup setup,
                     bool expectFastLoop = true) {
    setup.traceEvents = true;
    unzip::SetFastSymbolLoop(unzip::FastSymbolLoop::Off);
    const DecoderRun careful = RunDecoder(decoder_, stream, setup);
    DecoderRun fast;
    for (auto loop : {unzip::FastSymbolLoop::Portable, unzip::FastSymbolLoop::Best}) {
      SCOPED_TRACE(loop == unzip::FastSymbolLoop::Portable ? "portable" : "best");
      unzip::SetFastSymbolLoop(loop);
      const std::uint64_t before = unzip::FastSymbolLoopRuns();
      fast = RunDecoder(decoder_, stream, setup);
      if (expectFastLoop) {
        EXPECT_GT(unzip::FastSymbolLoopRuns(), before) << "the fast loop never ran";
      }
      EXPECT_EQ(fast.result, careful.result);
      EXPECT_EQ(fast.output.size(), careful.output.size());
      EXPECT_TRUE(fast.output == careful.output);
      EXPECT_EQ(fast.events, careful.events);
      if (careful.result == 0) {
        EXPECT_EQ(fast.input, careful.input);
      }
    }
    return fast;
  }

  DecoderRun CompareWith(const StreamWriter& stream, DecoderSetup setup = {}) {
    if (setup.after.empty()) setup.after = kFollowing;
    DecoderRun run = Compare(stream.Data(), setup);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.output == stream.Expected());
    return run;
  }

 private:
  Decoder decoder_;
};

}  // namespace inflate_testing
