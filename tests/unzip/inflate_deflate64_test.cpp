// Deflate64 (method 9): the 64 KiB window, length code 285 with 16 extra bits, distance codes 30
// and 31; the careful loop and the fast loops agree on it as on deflate, and plain deflate keeps
// refusing what only Deflate64 allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/engine/DecoderHarness.h"
#include "tests/unzip/inflate_stream_writer.h"
#include "tests/unzip/inflate_symbol_loops.h"
#include "tests/unzip/legacy_archive.h"
#include "unzip/Decoders.h"

namespace {

using inflate_testing::kFollowing;
using inflate_testing::Pattern;
using inflate_testing::StreamWriter;
using inflate_testing::SymbolLoops;
using testing_support::DecoderRun;
using testing_support::DecoderSetup;
using testing_support::RunDecoder;

// Literal/length lengths of a dynamic block: 0..225 of 8 bits, 226..285 of 9, a complete code
// whose code 285 lies in the 9-bit root. With deep285, code 285 takes 10 bits and so does the
// unused code 286, beside it below the root.
std::vector<int> DynamicLiteralLengths(bool deep285) {
  std::vector<int> lengths(deep285 ? 287 : 286, 9);
  for (int i = 0; i < 226; ++i) lengths[i] = 8;
  if (deep285) lengths[285] = lengths[286] = 10;
  return lengths;
}

enum class Block { Fixed, Dynamic, DynamicDeep285 };

// History of 70000 bytes in stored blocks, more than the window holds, then one block of
// literals and matches: long lengths, distances of codes 30 and 31 at their edges, distance
// 65536 (the byte the window's position holds), matches across the window's end.
StreamWriter FarAndLongMatches(Block block) {
  StreamWriter stream;
  stream.Deflate64();
  stream.StoredBlock(false, Pattern(40000, 1)).StoredBlock(false, Pattern(30000, 2));
  if (block == Block::Fixed) {
    stream.FixedBlock(true);
  } else {
    stream.DynamicBlock(true, DynamicLiteralLengths(block == Block::DynamicDeep285),
                        std::vector<int>(32, 5));
  }
  stream.Match(259, 65536).Match(258, 32769).Match(3, 49152).Match(10, 49153);
  stream.Literals(Pattern(7, 3)).Match(65538, 1).Match(65538, 65536).Match(1000, 32768);
  for (std::uint32_t length : {3u, 258u, 259u, 4000u, 40000u}) {
    stream.Literal(static_cast<std::uint8_t>(length)).Match(length, 65000 + length % 7);
  }
  stream.Literals(Pattern(300, 4)).EndOfBlock();
  return stream;
}

TEST(Deflate64, FarDistancesAndLongLengthsInEveryKindOfBlock) {
  for (const Block block : {Block::Fixed, Block::Dynamic, Block::DynamicDeep285}) {
    SCOPED_TRACE(static_cast<int>(block));
    SymbolLoops loops(unzip::Inflate64);
    const StreamWriter stream = FarAndLongMatches(block);
    const DecoderRun run = loops.CompareWith(stream);
    EXPECT_EQ(run.output.size(), stream.Expected().size());
  }
}

// Long matches whose code and extra bits end at every place around the input buffer's end
// (where the fast loop hands over) and whose copies cross the window's end.
TEST(Deflate64, LongMatchesAroundTheInputAndWindowEnds) {
  SymbolLoops loops(unzip::Inflate64);
  for (std::size_t stored = 4000; stored < 4100; stored += 3) {
    SCOPED_TRACE(stored);
    StreamWriter stream;
    stream.Deflate64().StoredBlock(false, Pattern(stored, 5)).FixedBlock(false);
    stream.Match(65538 - stored % 5, 40000).Match(300, 65536).EndOfBlock();
    stream.FixedBlock(true).Literals(Pattern(30, 6)).Match(70000 % 65536 + 3, 3).EndOfBlock();
    loops.CompareWith(stream);
  }
}

// A stream whose matches reach further than deflate's window: Deflate64 decodes it, deflate
// refuses its distance codes 30 and 31 as invalid, in fixed and in dynamic blocks.
TEST(Deflate64, DistanceCodes30And31StayInvalidInDeflate) {
  for (const bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic);
    StreamWriter stream;
    stream.Deflate64().StoredBlock(false, Pattern(40000, 7));
    if (dynamic) {
      stream.DynamicBlock(true, DynamicLiteralLengths(false), std::vector<int>(32, 5));
    } else {
      stream.FixedBlock(true);
    }
    stream.Match(20, 33000).Literals(Pattern(40, 8)).EndOfBlock();
    DecoderSetup setup;
    setup.after = kFollowing;
    for (auto loop : {unzip::FastSymbolLoop::Off, unzip::FastSymbolLoop::Best}) {
      unzip::SetFastSymbolLoop(loop);
      EXPECT_EQ(RunDecoder(unzip::Inflate, stream.Data(), setup).result, unzip::zrBadData);
      const DecoderRun run = RunDecoder(unzip::Inflate64, stream.Data(), setup);
      EXPECT_EQ(run.result, unzip::zrOk);
      EXPECT_TRUE(run.output == stream.Expected());
    }
    unzip::SetFastSymbolLoop(unzip::FastSymbolLoop::Best);
  }
}

// A long match stops at the member's size: nothing past it reaches the output.
TEST(Deflate64, ALongMatchStopsAtTheMembersSize) {
  StreamWriter stream;
  stream.Deflate64().FixedBlock(true).Literal('x').Match(65538, 1).EndOfBlock();
  DecoderSetup setup;
  setup.outputLimit = 1000;
  const DecoderRun run = RunDecoder(unzip::Inflate64, stream.Data(), setup);
  EXPECT_NE(run.result, unzip::zrOk);
  EXPECT_LE(run.output.size(), 1000u);
}

// 7-Zip's Deflate64 (tests/data/zip64/7zip-deflate64.zip): distances past 32 KiB in fixed and
// dynamic blocks, stored blocks; every loop gives the bytes of the member's CRC.
TEST(Deflate64, StreamsOf7Zip) {
  const auto members =
      legacy_test::ReadArchive(testing_support::FixturesDir() / "zip64" / "7zip-deflate64.zip");
  ASSERT_EQ(members.size(), 2u);
  SymbolLoops loops(unzip::Inflate64);
  for (const legacy_test::ArchiveMember& member : members) {
    SCOPED_TRACE(member.name);
    ASSERT_EQ(member.method, 9);
    DecoderSetup setup;
    setup.after = member.after;
    const DecoderRun run = loops.Compare(member.data, setup);
    EXPECT_EQ(run.result, unzip::zrOk);
    EXPECT_EQ(run.output.size(), static_cast<std::size_t>(member.uncompressedSize));
    EXPECT_EQ(run.crc, member.crc);
  }
}

}  // namespace
