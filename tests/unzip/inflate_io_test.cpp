// Inflate against its surroundings: how it writes the window out, how it stops when the input
// runs out, the output fails or an abort is asked for, and what it leaves in the bit buffer
// for the data descriptor that may follow the member's data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/msg/Msg.h"
#include "tests/support/engine/DecoderHarness.h"
#include "tests/unzip/inflate_stream_writer.h"
#include "tests/unzip/inflate_zlib.h"
#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/InputOutput.h"

namespace {

using inflate_testing::RawDeflate;
using inflate_testing::StreamWriter;
using testing_support::DecoderSetup;
using testing_support::RunDecoder;

// Random bytes; a smaller alphabet makes them compressible by Huffman codes alone, so that zlib
// writes coded blocks rather than stored ones.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint8_t alphabetMask = 0xFF) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 7;
  for (auto& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x & alphabetMask);
  }
  return bytes;
}

// The byte counts that WriteWindow reported, in order.
std::vector<std::int32_t> writes;
void RecordWrite(std::int32_t count, unzip::TReportRecord*) {
  writes.push_back(count);
}

class InflateOutput : public testing::Test {
 protected:
  void SetUp() override {
    writes.clear();
    unzip::Engine.Report.ReportCallback = RecordWrite;
  }
  void TearDown() override { unzip::Engine.Report.ReportCallback = nullptr; }
};

TEST_F(InflateOutput, WritesTheWindowWhenFullAndOnceAtTheEnd) {
  struct Expectation {
    std::size_t size;
    std::vector<std::int32_t> writes;
  };
  for (const Expectation& e :
       {Expectation{0, {0}}, Expectation{32767, {32767}}, Expectation{32768, {32768, 0}},
        Expectation{70000, {32768, 32768, 4464}}}) {
    SCOPED_TRACE("size " + std::to_string(e.size));
    writes.clear();
    const auto run =
        RunDecoder(unzip::Inflate, RawDeflate(std::vector<std::uint8_t>(e.size, 'q'), 9));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(writes, e.writes);
  }
}

TEST_F(InflateOutput, AFailedWriteStopsDecoding) {
  DecoderSetup setup;
  setup.outputReadOnly = true;
  const std::vector<std::uint8_t> data = Noise(50000);
  for (int level : {0, 6}) {
    SCOPED_TRACE("level " + std::to_string(level));
    writes.clear();
    EXPECT_EQ(RunDecoder(unzip::Inflate, RawDeflate(data, level), setup).result, -2);
    EXPECT_TRUE(writes.empty());
  }
  // The final write of a member shorter than the window fails the same way.
  EXPECT_EQ(RunDecoder(unzip::Inflate, RawDeflate({1, 2, 3}, 6), setup).result, -2);
}

// Input that ends before the final block does: the stream is cut short, or the member's
// declared compressed size is smaller than its data.
TEST(InflateInput, RunningOutOfInputIsAReadError) {
  const std::vector<std::uint8_t> data = Noise(20000, 0x1F);
  const std::vector<std::uint8_t> stored = RawDeflate(data, 0);
  const std::vector<std::uint8_t> huffman = RawDeflate(data, 6);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> compressed;
    std::int32_t declaredSize;  // -1: the size of the bytes
  };
  const Case cases[] = {
      {"StoredCutShort", {stored.begin(), stored.begin() + 9000}, -1},
      {"StoredDeclaredShort", stored, 9000},
      {"HuffmanCutShort", {huffman.begin(), huffman.begin() + 9000}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderSetup setup;
    setup.compressedSize = c.declaredSize;
    const auto run = RunDecoder(unzip::Inflate, c.compressed, setup);
    EXPECT_EQ(run.result, -3);
    // What was written is a prefix of the member's bytes.
    ASSERT_LE(run.output.size(), data.size());
    if (c.compressed.size() > 100) {
      EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin()));
    }
  }
}

// Sets AbortRequested from inside the n-th refill, as a key poll during a refill would.
int pumpsUntilAbort = 0;
void AbortAfterPumps(std::intptr_t) {
  if (--pumpsUntilAbort == 0) unzip::Engine.Progress.AbortRequested = true;
}

TEST(InflateAbort, AnAbortDuringARefillStopsAtTheNextCode) {
  const std::vector<std::uint8_t> data = Noise(100000, 0x1F);
  msg::Hooks hooks;
  hooks.pumpMessages = AbortAfterPumps;
  msg::SetHooks(hooks);
  for (int level : {0, 1}) {
    SCOPED_TRACE("level " + std::to_string(level));
    // The harness pumps once before decoding; the third pump is the second refill's.
    pumpsUntilAbort = 3;
    const auto run = RunDecoder(unzip::Inflate, RawDeflate(data, level));
    EXPECT_EQ(run.result, -5);
    EXPECT_LT(run.output.size(), data.size());
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin()));
  }
  msg::ResetHooks();
}

TEST(InflateAbort, AnAbortWhileTheFinalEndCodeIsReadStillSucceeds) {
  // 3 header bits, 4093 literals of 8 bits and 2 of 9 end 3 bits before the 4096th byte's end:
  // the end code needs the 4097th byte, so the input buffer's second refill happens inside it.
  StreamWriter stream;
  stream.FixedBlock(true).Literals(std::vector<std::uint8_t>(4093, 'a')).Literals({0xF0, 0xF1});
  ASSERT_EQ(stream.Bits().BitLength(), 4096u * 8 - 3);
  stream.EndOfBlock();

  msg::Hooks hooks;
  hooks.pumpMessages = AbortAfterPumps;
  msg::SetHooks(hooks);
  pumpsUntilAbort = 3;  // the harness's pump, the first refill's, then the second refill's
  const auto run = RunDecoder(unzip::Inflate, stream.Data());
  msg::ResetHooks();
  EXPECT_TRUE(unzip::Engine.Progress.AbortRequested);
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(run.output == stream.Expected());
}

// Decodes, then reads what follows the compressed data through the same bit buffer, as member
// extraction reads a data descriptor. Keeps the bit count and input position Inflate left.
std::uint8_t descriptor[16];
int bitCountAfter = -1;
int inputPosAfter = -1;
std::int32_t InflateThenReadDescriptor(unzip::EngineState& engine) {
  const std::int32_t result = unzip::Inflate(engine);
  if (result != 0) return result;
  bitCountAfter = engine.Input.BitCount;
  inputPosAfter = engine.Input.InputPos;
  unzip::DropBits(engine.Input, engine.Input.BitCount & 7);
  for (std::uint8_t& byte : descriptor)
    byte = static_cast<std::uint8_t>(unzip::TakeBits(engine, 8));
  return 0;
}

TEST(InflateEnd, TheBitsAfterTheFinalBlockStayReadable) {
  // A descriptor, then more bytes, so that the end code is also decoded with plenty of input
  // still in the buffer.
  std::vector<std::uint8_t> after = {'P', 'K', 7, 8, 0xDE, 0xAD, 0xBE, 0xEF,
                                     1,   2,   3, 4, 5,    6,    7,    8};
  after.resize(64, 0x5A);
  struct Stream {
    std::string name;
    std::vector<std::uint8_t> data;
    std::size_t bits;  // for fixed-code streams: the stream's length in bits; 0 otherwise
  };
  std::vector<Stream> streams;
  // Literals of 9 bits move the end code across every bit position of a byte. The fixed code's
  // end code is as long as its root table is wide, so the bytes loaded for it are exactly those
  // that hold it: what is left is the rest of its last byte.
  for (int literals : {0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 102, 103}) {
    StreamWriter s;
    s.FixedBlock(true).Literals(std::vector<std::uint8_t>(literals, 0xF0)).EndOfBlock();
    streams.push_back(
        {"fixed, " + std::to_string(literals) + " literals", s.Data(), s.Bits().BitLength()});
  }
  streams.push_back({"stored", StreamWriter().StoredBlock(true, {1, 2, 3}).Data(), 0});
  for (std::size_t size : {10u, 3000u, 5000u, 40000u})
    streams.push_back({"zlib, " + std::to_string(size), RawDeflate(Noise(size, 0x3F), 6), 0});

  for (const Stream& stream : streams) {
    SCOPED_TRACE(stream.name);
    DecoderSetup setup;
    setup.after = after;
    std::fill(std::begin(descriptor), std::end(descriptor), 0);
    EXPECT_EQ(RunDecoder(InflateThenReadDescriptor, stream.data, setup).result, 0);
    EXPECT_TRUE(std::equal(std::begin(descriptor), std::end(descriptor), after.begin()));
    if (stream.bits != 0) {
      EXPECT_EQ(bitCountAfter, static_cast<int>((8 - stream.bits % 8) % 8));
      EXPECT_EQ(inputPosAfter, static_cast<int>((stream.bits + 7) / 8));
    }
  }
}

}  // namespace
