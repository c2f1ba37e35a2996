// The fast symbol loop against the careful loop alone: the same result, bytes, pumps and reports
// in the same order, and the same bit input afterwards, for streams made to meet the fast loop
// where it can go wrong: at the margins where it hands over, at the window's start, with
// distances of exactly the bytes written so far, and next to history it must not disturb.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/engine/DecoderHarness.h"
#include "tests/unzip/inflate_stream_writer.h"
#include "tests/unzip/inflate_symbol_loops.h"
#include "tests/unzip/inflate_zlib.h"
#include "unzip/Decoders.h"
#include "unzip/InflateSymbols.h"
#include "unzip/InflateTables.h"

namespace {

using inflate_testing::kFollowing;
using inflate_testing::Pattern;
using inflate_testing::RawDeflate;
using inflate_testing::StreamWriter;
using inflate_testing::SymbolLoops;
using testing_support::DecoderRun;
using testing_support::DecoderSetup;
using testing_support::RunDecoder;

TEST(InflateFastLoop, ZlibStreamsOfEveryLevelAndStrategy) {
  SymbolLoops loops;
  const std::vector<std::uint8_t> text = [] {
    std::vector<std::uint8_t> data;
    std::mt19937 random(3);
    static const char* const kWords[] = {"Veltragon ", "Qorvane ", "Datei ", "\r\n", "0x1F "};
    while (data.size() < 150000) {
      for (const char* c = kWords[random() % 5]; *c != 0; ++c) data.push_back(*c);
      if (random() % 50 == 0) data.insert(data.end(), random() % 300, data.back());
    }
    return data;
  }();
  // Random bytes from an alphabet of 64, which Huffman codes still compress.
  const std::vector<std::uint8_t> noise = [] {
    std::vector<std::uint8_t> bytes = Pattern(70000, 4);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(0x40 | (byte & 0x3F));
    return bytes;
  }();
  for (int level = 0; level <= 9; ++level) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", strategy " + std::to_string(strategy));
      for (const std::vector<std::uint8_t>* data : {&text, &noise}) {
        DecoderSetup setup;
        setup.after = kFollowing;
        const DecoderRun run = loops.Compare(RawDeflate(*data, level, strategy), setup, level > 0);
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.output == *data);
      }
    }
  }
}

// A stored block, then a fixed block whose end code's last byte is byte `end` of the member,
// with or without bytes after the member: every place around the end of the first input buffer
// where the fast loop stops for want of input, hands over to the careful loop, or decodes the
// end code itself. The block holds literals, or runs of four literals and a match whose length
// has extra bits after its code, with a distance of 13 extra bits: more bits than one refill
// gives, which the passes near the input's end leave to the next pass.
TEST(InflateFastLoop, StreamsThatEndAtEveryPlaceAroundTheInputMargin) {
  SymbolLoops loops;
  for (bool matches : {false, true}) {
    const auto withStoredBytes = [matches](std::size_t stored) {
      StreamWriter stream;
      stream.StoredBlock(false, Pattern(stored, 5)).FixedBlock(true);
      // 9-bit literals move the end code across the bit positions of its byte.
      std::mt19937 random(5);
      for (int i = 0; i < 250; ++i) {
        stream.Literal(static_cast<std::uint8_t>(random()));
        if (matches && i % 4 == 3) stream.Match(227 + random() % 31, 24577 + random() % 8192);
      }
      return stream.EndOfBlock();
    };
    const std::size_t overhead = withStoredBytes(0).Data().size();
    for (std::size_t end = 4096 - 40; end <= 4096 + 8; ++end) {
      const StreamWriter stream = withStoredBytes(end + 1 - overhead);
      ASSERT_EQ(stream.Data().size(), end + 1);
      for (bool following : {false, true}) {
        SCOPED_TRACE("end " + std::to_string(end) + (matches ? ", matches" : "") +
                     (following ? ", bytes after" : ""));
        DecoderSetup setup;
        if (following) setup.after = kFollowing;
        const DecoderRun run = loops.Compare(stream.Data(), setup);
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.output == stream.Expected());
      }
    }
  }
}

// Matches whose distance is exactly the bytes written so far reach back to the member's first
// byte; one more reaches the window's initial zeros at its end. After the window has wrapped,
// the same distances from the window's start reach into its previous round.
TEST(InflateFastLoop, MatchesThatReachBackToTheWindowsStart) {
  SymbolLoops loops;
  StreamWriter stream;
  stream.FixedBlock(false).Literals({'Q', 'o', 'r'});
  std::uint32_t written = 3;
  for (std::uint32_t length : {3u, 4u, 7u, 8u, 9u, 16u, 17u, 100u, 258u}) {
    stream.Match(length, written);
    written += length;
    stream.Match(length, written + 1);
    written += length;
  }
  stream.EndOfBlock();
  // Past the first round: from window position 0 the same distances again.
  stream.StoredBlock(false, Pattern(32768 - stream.Expected().size() % 32768, 6));
  stream.FixedBlock(true).Match(258, 32768).Match(11, 258).Match(50, 1).Match(9, 32768);
  stream.Match(258, 32768 - 300).EndOfBlock();
  loops.CompareWith(stream);
}

TEST(InflateFastLoop, DistancesEqualToTheBytesWrittenSoFar) {
  SymbolLoops loops;
  StreamWriter stream;
  stream.FixedBlock(true).Literal('v');
  std::mt19937 random(7);
  // Each match copies from the member's first byte, until the window is nearly full.
  for (std::uint32_t written = 1; written < 30000;) {
    const std::uint32_t length = 3 + random() % 256;
    stream.Match(length, written);
    written += length;
  }
  loops.CompareWith(stream.EndOfBlock());
}

// After the window has wrapped, matches from its previous round whose source ends 0 to 20 bytes
// before the window's end: copied in words up to the last source that leaves a word after it,
// in chunks from there on.
TEST(InflateFastLoop, MatchesFromThePreviousRoundEndingAtTheWindowsEnd) {
  SymbolLoops loops;
  StreamWriter stream;
  stream.StoredBlock(false, Pattern(32768 + 100, 12)).FixedBlock(true);
  std::uint32_t position = 100;  // in the window, after the wrap
  for (std::uint32_t length : {3u, 8u, 9u, 16u, 30u}) {
    for (std::uint32_t short_of_end = 0; short_of_end <= 20; ++short_of_end) {
      // The source starts at 32768 - short_of_end - length in the previous round.
      stream.Match(length, position + short_of_end + length).Literal('x');
      position += length + 1;
    }
  }
  loops.CompareWith(stream.EndOfBlock());
}

// Literals of every byte value, with codes from 2 to 15 bits long: in the literal/length root
// and in the tables below it, next to the flags of the entries that are not literals.
TEST(InflateFastLoop, LiteralsOfEveryByteValue) {
  SymbolLoops loops;
  std::vector<std::uint8_t> data;
  std::mt19937 random(13);
  for (int value = 0; value < 256; ++value) {
    // Counts from thousands down to one, so the rare values take the longest codes.
    const int count = std::max(1, 6000 >> ((value * 37 % 256) / 16));
    data.insert(data.end(), static_cast<std::size_t>(count), static_cast<std::uint8_t>(value));
  }
  std::shuffle(data.begin(), data.end(), random);
  for (int strategy : {Z_HUFFMAN_ONLY, Z_DEFAULT_STRATEGY}) {
    SCOPED_TRACE("strategy " + std::to_string(strategy));
    DecoderSetup setup;
    setup.after = kFollowing;
    const DecoderRun run = loops.Compare(RawDeflate(data, 9, strategy), setup);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.output == data);
  }
}

// A match's last store of 8 or 16 bytes may reach past its end, into bytes that are still the
// window's previous round: a following distance just short of the window's size reads them.
TEST(InflateFastLoop, TheHistoryAfterAMatchStaysAsItWas) {
  SymbolLoops loops;
  for (std::uint32_t distance : {1u, 2u, 5u, 8u, 9u, 15u, 16u, 17u, 40u}) {
    SCOPED_TRACE("distance " + std::to_string(distance));
    StreamWriter stream;
    stream.StoredBlock(false, Pattern(33000, 8)).FixedBlock(true);
    for (std::uint32_t length = 3; length <= 36; ++length) {
      for (std::uint32_t reach = 1; reach <= 17; ++reach)
        stream.Match(length, distance).Match(3, 32768 - reach);
    }
    loops.CompareWith(stream.EndOfBlock());
  }
}

// Near the window's end the fast loop goes on pass by pass and leaves a match that would reach
// the end to the careful loop: runs of matches and literals that meet the window's end at each
// offset of a word, and matches of every kind of length and source crossing it.
TEST(InflateFastLoop, MatchesAroundTheWindowsEnd) {
  SymbolLoops loops;
  StreamWriter stream;
  for (std::uint32_t shift = 0; shift < 24; ++shift) {
    // The next block starts 400 + shift bytes before the window's end.
    const std::size_t pad = (2 * 32768 - 400 - shift - stream.Expected().size()) % 32768;
    stream.StoredBlock(false, Pattern(pad == 0 ? 32768 : pad, 10 + shift)).FixedBlock(false);
    for (std::uint32_t length : {3u, 8u, 9u, 17u, 40u, 258u}) {
      stream.Literals(Pattern(shift % 7, shift)).Match(length, 1000).Match(length, 32768 - shift);
      stream.Match(length, 1 + shift % 9);
    }
    stream.EndOfBlock();
  }
  stream.FixedBlock(true).EndOfBlock();
  loops.CompareWith(stream);
}

// Runs of literals across the window's end, starting 1 to 80 bytes before it: of 9 bits in
// fixed blocks, and of 1 bit in dynamic blocks, so many that the bits held after the passes reach
// the window's end. The fast loop leaves the window's last byte to the careful loop, which
// writes the window out.
TEST(InflateFastLoop, LiteralsUpToTheWindowsEnd) {
  SymbolLoops loops;
  // 'a' of 1 bit, then 2 to 5 bits, the end code and a length of 6.
  std::vector<int> literals(258, 0);
  literals['a'] = 1;
  literals['b'] = 2;
  literals['c'] = 3;
  literals['d'] = 4;
  literals['e'] = 5;
  literals[256] = 6;
  literals[257] = 6;
  const std::vector<int> distances = {1};
  for (bool oneBit : {false, true}) {
    SCOPED_TRACE(oneBit ? "1-bit literals" : "9-bit literals");
    StreamWriter stream;
    for (std::size_t before = 1; before <= 80; ++before) {
      const std::size_t pad = (2 * 32768 - before - stream.Expected().size()) % 32768;
      stream.StoredBlock(false, Pattern(pad == 0 ? 32768 : pad, 20 + before));
      if (oneBit) {
        stream.DynamicBlock(false, literals, distances)
            .Literals(std::vector<std::uint8_t>(120, 'a'));
      } else {
        stream.FixedBlock(false).Literals(Pattern(120, before));
      }
      stream.EndOfBlock();
    }
    stream.FixedBlock(true).EndOfBlock();
    loops.CompareWith(stream);
  }
}

TEST(InflateFastLoop, ShortDistancesRepeatTheirPattern) {
  SymbolLoops loops;
  StreamWriter stream;
  stream.FixedBlock(true).Literals(Pattern(20, 9));
  for (std::uint32_t distance = 1; distance <= 17; ++distance) {
    for (std::uint32_t length : {3u, 7u, 8u, 15u, 16u, 31u, 258u}) {
      stream.Match(length, distance).Literal(static_cast<std::uint8_t>(distance));
    }
  }
  loops.CompareWith(stream.EndOfBlock());
}

// Complete codes of lengths 1 to 14 and two of 15, so that most codes lie below the roots of 9
// and 6 bits, the end code among them: literals, the end code and four length codes; distance
// codes 0 to 15 (distances 1 to 256).
TEST(InflateFastLoop, CodesFoundBelowTheRoots) {
  SymbolLoops loops;
  const std::vector<int> literalValues = {'e', 't', 257, 'a', 'o', 262, 'i', 'n',
                                          270, 's', 'h', 256, 'r', 'd', 'l', 284};
  const std::vector<int> distanceCodes = {9, 3, 12, 0, 15, 6, 1, 10, 4, 13, 7, 2, 11, 5, 8, 14};
  std::vector<int> literals(286, 0);
  std::vector<int> distances(30, 0);
  for (std::size_t k = 0; k < 16; ++k) {
    const int length = k < 15 ? static_cast<int>(k) + 1 : 15;
    literals[literalValues[k]] = length;
    distances[distanceCodes[k]] = length;
  }
  StreamWriter stream;
  stream.DynamicBlock(true, literals, distances);
  std::mt19937 random(10);
  std::uint32_t written = 0;
  for (int i = 0; i < 4000; ++i) {
    if (random() % 3 == 0 && written > 0) {
      static const std::uint32_t kLengths[] = {3, 8, 23, 26, 227, 250, 257};
      const std::uint32_t length = kLengths[random() % 7];
      stream.Match(length, 1 + random() % std::min<std::uint32_t>(written, 256));
      written += length;
      continue;
    }
    static const std::uint8_t kLetters[] = {'e', 't', 'a', 'o', 'i', 'n', 's', 'h', 'r', 'd', 'l'};
    stream.Literal(kLetters[random() % sizeof kLetters]);
    ++written;
  }
  loops.CompareWith(stream.EndOfBlock());
}

// The most bits a pass of the fast loop can drop: literals of 7 to 15 bits together, which leave
// the bit buffer too full for a refill, then the longest length code (15 bits, 5 extra) and the
// longest distance code (15 bits, 13 extra), then a code of 9 bits or more. Each literal/length
// code has a length of its own from 1 to 15 bits.
TEST(InflateFastLoop, TheLongestMatchCodesAfterLiterals) {
  SymbolLoops loops;
  // Values of the lengths 1 to 15, and a second 15-bit code that completes the code.
  const std::vector<int> literalValues = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                          'i', 'j', 'k', 'l', 256, 'm', 284, 'n'};
  std::vector<int> literals(286, 0);
  std::vector<int> distances(30, 0);
  for (std::size_t k = 0; k < 16; ++k) {
    const int length = k < 15 ? static_cast<int>(k) + 1 : 15;
    literals[literalValues[k]] = length;
    distances[k < 14 ? k : k + 14] = length;  // codes 28 and 29 of 15 bits
  }
  StreamWriter stream;
  stream.DynamicBlock(true, literals, distances);
  std::mt19937 random(11);
  for (int i = 0; i < 3000; ++i) {
    // Literals of 1 to 15 bits to vary where the refills fall, of 7 to 15 bits together before
    // the match.
    for (std::uint32_t k = random() % 4; k > 0; --k)
      stream.Literal(static_cast<std::uint8_t>('a' + random() % 14));
    stream.Literals(random() % 2 == 0 ? std::vector<std::uint8_t>{'h'}
                                      : std::vector<std::uint8_t>{'g', 'h'});
    stream.Match(227 + random() % 31, 24577 + random() % 8192);
    stream.Literal(static_cast<std::uint8_t>('i' + random() % 6));
  }
  loops.CompareWith(stream.EndOfBlock());
}

// The fast loop reads distances through a root of 8 bits: the careful loop's root where no code
// is longer than it, repeated to that width; else the code built again with that root, and
// tables below it for codes longer than 8 bits. Distance codes of 1 to `longest` bits, with and
// without extra bits.
TEST(InflateFastLoop, DistanceCodesOfEveryLongestLength) {
  SymbolLoops loops;
  static const int kDistanceCodes[] = {29, 0, 15, 4, 22, 9, 27, 1, 12, 25, 6, 19};
  // A complete literal/length code of 2 to 9 bits: lengths 3 to 12, the end code, six literals.
  std::vector<int> literals(286, 0);
  for (int code = 257; code <= 264; ++code) literals[code] = 4;
  literals[265] = 3;
  literals[256] = 4;
  literals['x'] = 2;
  literals['y'] = 5;
  literals['z'] = 6;
  literals['w'] = 7;
  literals['v'] = 8;
  literals['u'] = 9;
  literals['t'] = 9;
  for (int longest : {5, 6, 7, 8, 9, 11}) {
    SCOPED_TRACE("longest distance code of " + std::to_string(longest) + " bits");
    std::vector<int> distances(30, 0);
    for (int k = 0; k <= longest; ++k) distances[kDistanceCodes[k]] = k < longest ? k + 1 : longest;
    StreamWriter stream;
    stream.DynamicBlock(true, literals, distances);
    std::mt19937 random(15 + longest);
    for (int i = 0; i < 3000; ++i) {
      if (random() % 3 == 0) stream.Literal(static_cast<std::uint8_t>("xyzwvut"[random() % 7]));
      const int code = kDistanceCodes[random() % (longest + 1)];
      const std::uint32_t extra = unzip::DistanceExtra[code];
      stream.Match(3 + random() % 10, unzip::DistanceBase[code] + random() % (1u << extra));
    }
    loops.CompareWith(stream.EndOfBlock());
  }
}

// After one or two literals from the root the bits left are taken to hold a length found in the
// root and any distance: two literals of 9 bits, a length code of 4 bits whose 5 extra bits lie
// within the root and a distance code of 15 bits with 13 extra bits take 55 of the 56 bits a
// refill leaves at least. With the length code 6 bits long its extra bits lie past the root and
// call for a refill first; three literals always do.
TEST(InflateFastLoop, MatchesWithTheMostBitsAfterOneToThreeLiterals) {
  SymbolLoops loops;
  for (int lengthCodeBits : {4, 6}) {
    SCOPED_TRACE("length code of " + std::to_string(lengthCodeBits) + " bits");
    // A complete code: lengths 1, 2, 3, 4 or 6 (code 284, 5 extra bits), 5 (code 257), 6 or 4,
    // 7 and four of 9 bits.
    std::vector<int> literals(286, 0);
    literals['a'] = 1;
    literals['b'] = 2;
    literals['c'] = 3;
    literals[284] = lengthCodeBits;
    literals[257] = 5;
    literals['d'] = 10 - lengthCodeBits;
    literals['e'] = 7;
    for (int value : {int{'x'}, int{'y'}, int{'f'}, 256}) literals[value] = 9;
    std::vector<int> distances(30, 0);
    for (int code = 0; code < 14; ++code) distances[code] = code + 1;
    distances[28] = 15;
    distances[29] = 15;  // 13 extra bits
    StreamWriter stream;
    stream.DynamicBlock(true, literals, distances);
    std::mt19937 random(14);
    for (int i = 0; i < 3000; ++i) {
      for (std::uint32_t k = random() % 4; k > 0; --k) stream.Literal(random() % 2 ? 'x' : 'y');
      stream.Match(227 + random() % 31, 24577 + random() % 8192);
      if (random() % 4 == 0) stream.Literal('a').Match(3, 1 + random() % 100);
    }
    loops.CompareWith(stream.EndOfBlock());
  }
}

}  // namespace
