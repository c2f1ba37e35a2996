// Unshrink: data made by the test encoder, hand-made code streams for the control codes and
// the corners of the code table, and the partial clearing on prepared tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine/DecoderHarness.h"
#include "tests/support/engine/ShrinkEncoder.h"
#include "tests/unzip/legacy_archive.h"
#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/ResultCodes.h"
#include "unzip/Unshrink.h"

namespace {

using legacy_test::Noise;
using testing_support::DecoderRun;
using testing_support::DecoderSetup;
using testing_support::RunDecoder;
using testing_support::ShrinkCodeWriter;
using testing_support::ShrinkStats;
using Bytes = std::vector<std::uint8_t>;

DecoderRun Decode(const Bytes& compressed, std::int32_t compressedSize = -1) {
  DecoderSetup setup;
  setup.compressedSize = compressedSize;
  return RunDecoder(unzip::Unshrink, compressed, setup);
}

// Text-like bytes from a small alphabet, so that strings grow long.
Bytes Words(std::size_t size) {
  Bytes out = Noise(size, 7);
  for (auto& byte : out) byte = static_cast<std::uint8_t>('a' + byte % 5);
  return out;
}

TEST(Unshrink, DecodesWhatTheEncoderMade) {
  const struct {
    const char* name;
    Bytes data;
    std::size_t clearEvery;
    std::function<bool(const ShrinkStats&)> reached;
  } cases[] = {
      {"every code width and a full table cleared", Noise(60000, 3), 0,
       [](const ShrinkStats& s) { return s.widestCode == 13 && s.clearsOfFullTable >= 2; }},
      {"partial clearings of a table not yet full", Words(30000), 700,
       [](const ShrinkStats& s) { return s.partialClears >= 10 && s.clearsOfFullTable == 0; }},
      {"codes that name the entry they define", Bytes(5000, 'a'), 0,
       [](const ShrinkStats& s) { return s.codesDefiningThemselves >= 50; }},
      {"long strings in a full table", Words(200000), 0,
       [](const ShrinkStats& s) { return s.clearsOfFullTable >= 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShrinkStats stats;
    const Bytes compressed = testing_support::Shrink(c.data, {c.clearEvery}, &stats);
    EXPECT_TRUE(c.reached(stats)) << "the data does not reach the feature";
    const DecoderRun run = Decode(compressed);
    EXPECT_EQ(run.result, unzip::zrOk);
    EXPECT_EQ(run.output, c.data);
    EXPECT_EQ(run.crc, testing_support::ReferenceCrc32(c.data));
  }
}

Bytes Text(const char* text) {
  return Bytes(text, text + std::char_traits<char>::length(text));
}

TEST(Unshrink, HandMadeCodeStreams) {
  const struct {
    const char* name;
    std::function<void(ShrinkCodeWriter&)> write;
    std::int32_t compressedSize;  // -1: the stream's length
    std::int32_t result;
    Bytes output;
  } cases[] = {
      {"four widenings reach 13 bits",
       [](ShrinkCodeWriter& w) { w.Code('a').Widen().Widen().Widen().Widen().Code('b'); }, -1,
       unzip::zrOk, Text("ab")},
      {"a fifth widening",
       [](ShrinkCodeWriter& w) { w.Code('a').Widen().Widen().Widen().Widen().Widen(); },
       -1,
       unzip::zrBadData,
       {}},
      {"sub-code 0",
       [](ShrinkCodeWriter& w) { w.Code('a').Control(0).Code('b'); },
       -1,
       unzip::zrBadData,
       {}},
      {"sub-code 3",
       [](ShrinkCodeWriter& w) { w.Code('a').Control(3).Code('b'); },
       -1,
       unzip::zrBadData,
       {}},
      // 'a', 'b' (defines 257 = "ab"), then 258, the very code that this step defines:
      // the previous string and its own first byte.
      {"a code equal to the next free code",
       [](ShrinkCodeWriter& w) { w.Code('a').Code('b').Code(258).Code(258); }, -1, unzip::zrOk,
       Text("abbbbb")},
      {"a clearing before any code was defined",
       [](ShrinkCodeWriter& w) { w.Code('a').PartialClear().Code('b').Code(257); }, -1, unzip::zrOk,
       Text("abab")},
      // 18 bits in 2 bytes: after the first code the budget of 7 bits is below 9.
      {"CompressedSize 2", [](ShrinkCodeWriter& w) { w.Code('A').Code('B'); }, 2, unzip::zrOk,
       Text("A")},
      // 3 bytes give a budget of 15 bits: the control code is read, its sub-code too, from
      // beyond the member's bytes.
      {"a sub-code past the budget is still read",
       [](ShrinkCodeWriter& w) { w.Code('a').Control(3); },
       3,
       unzip::zrBadData,
       {}},
      {"a widening whose sub-code lies past the budget",
       [](ShrinkCodeWriter& w) { w.Code('a').Widen(); }, 3, unzip::zrOk, Text("a")},
      {"sizes that follow the data",
       [](ShrinkCodeWriter& w) { w.Code('a'); },
       unzip::kSizeFollowsData,
       unzip::zrUnsupportedMethod,
       {}},
      // 300 is free but not next: it decodes like the next free code ("aa"). 258 gets the free
      // code 300 as its prefix; the clearing frees 257 and 258 and takes bit 15 from 300's
      // link. Once 257..300 are handed out again the table counts as full, so the 'd' defines
      // nothing and 301 decodes as a free code ("dd", not "cd").
      {"a free prefix above the examined codes",
       [](ShrinkCodeWriter& w) {
         w.Code('a').Code(300).Code('b').PartialClear();
         for (int i = 0; i < 44; ++i) w.Code('c');
         w.Code('d').Code(301);
       },
       -1, unzip::zrOk,
       Text("aaab"
            "cccccccccccccccccccccccccccccccccccccccccccc"
            "ddd")},
      // 258 is "the string of 300" plus 'b' while 300 is still free: the walk of 258 takes
      // 300's suffix (none yet, 0) and stops at its free link, -301, whose low 8 bits (0xD3)
      // become the first byte.
      {"a chain that ends in a free code",
       [](ShrinkCodeWriter& w) { w.Code('a').Code(300).Code('b').Code(258); },
       -1,
       unzip::zrOk,
       {'a', 'a', 'a', 'b', 0xD3, 0, 'b'}},
      // As above, 300 loses bit 15 of its link and fills the table once handed out. Before
      // that, the free code 305 becomes the prefix of 258 ("b" then "x"). The clearing of the
      // full table examines every code: 305, still free and now without bit 15, is freed with
      // the rest and handed out in its turn, to "ef"; a clearing that kept it out of the list
      // would leave it free, decoding as the previous string plus its first byte ("gg").
      {"a free prefix below the capped top",
       [](ShrinkCodeWriter& w) {
         w.Code('a').Code(300).Code('b').PartialClear().Code(305).Code('x');
         for (int i = 0; i < 42; ++i) w.Code('c');
         w.PartialClear();
         for (int i = 0; i < 48; ++i) w.Code('e');
         w.Code('f').Code('g').Code(305);
       },
       -1, unzip::zrOk,
       Text("aaabbbx"
            "cccccccccccccccccccccccccccccccccccccccccc"
            "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
            "fgef")},
      // The clearing frees 257 ("ab") and 258 while 257 is the previous code; the next entry
      // is 257 itself with 257 as its prefix, a cycle that no walk may follow for ever.
      {"a prefix cycle",
       [](ShrinkCodeWriter& w) {
         w.Code('a').Code('b').Code(257).PartialClear().Code('x').Code(257);
       },
       -1,
       unzip::zrBadData,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShrinkCodeWriter writer;
    c.write(writer);
    const DecoderRun run = Decode(writer.Data(), c.compressedSize);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.output, c.output);
    if (c.result == unzip::zrUnsupportedMethod) {
      EXPECT_EQ(unzip::Engine.Input.BytesRead, 0) << "nothing may be read";
    }
  }
}

// Eight times 2^29 + 10 bytes is 80 in 32 bits: a budget counted there would end after seven
// codes. Counted in 64 bits it lasts to the end of the data, where the input runs out.
TEST(Unshrink, TheBitBudgetOfALargeCompressedSizeIsCountedIn64Bits) {
  ShrinkCodeWriter writer;
  Bytes letters;
  for (int i = 0; i < 1000; ++i) letters.push_back(static_cast<std::uint8_t>('a' + i % 26));
  for (const std::uint8_t letter : letters) writer.Code(letter);
  const DecoderRun run = Decode(writer.Data(), (1 << 29) + 10);
  EXPECT_EQ(run.result, unzip::zrReadError);
  // What reached the file: the output buffer's first flush, 767 bytes.
  ASSERT_EQ(run.output.size(), 767u);
  EXPECT_EQ(run.output, Bytes(letters.begin(), letters.begin() + 767));
}

std::vector<int> Codes(int first, int last) {
  std::vector<int> codes;
  for (int code = first; code <= last; ++code) codes.push_back(code);
  return codes;
}

// The partial clearing on prepared tables: which codes become free and in what order.
TEST(Unshrink, PartialClearingFreesLeafCodes) {
  const struct {
    const char* name;
    std::int32_t nextFree;                      // the head of the free list before
    std::function<std::int32_t(int)> prefixOf;  // prefix of each defined code below it
    std::vector<int> freed;                     // codes freed, in list order
  } cases[] = {
      {"a full table that is one chain",
       8193,
       [](int k) { return k == 257 ? 'a' : k - 1; },
       {8192}},
      {"a full table of leaves", 8193, [](int) { return 'a'; }, Codes(257, 8192)},
      {"a chain and leaves below the head", 301,
       [](int k) { return k == 257 ? 'z' : (k <= 280 ? k - 1 : 'q'); }, Codes(280, 300)},
      {"nothing defined yet", 257, [](int) { return 0; }, {}},
  };
  const auto area = std::make_unique<unzip::UnshrinkWorkArea>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 257; k <= 8192; ++k) {
      area->PrefixTable[k - 257] = k < c.nextFree ? c.prefixOf(k) : -(k + 1);
    }
    area->NextFreeCode = c.nextFree;
    unzip::PruneLeafCodes(*area);

    // The freed codes come first in the list, then the codes that were free before.
    std::vector<int> expected = c.freed;
    if (c.nextFree <= 8192) expected.push_back(c.nextFree);
    std::vector<int> list;
    for (int code = area->NextFreeCode; code <= 8192 && list.size() < expected.size();
         code = -area->PrefixTable[code - 257]) {
      ASSERT_LT(area->PrefixTable[code - 257], 0) << "code " << code << " is not free";
      list.push_back(code);
    }
    EXPECT_EQ(list, expected);
    for (int k = 257; k < c.nextFree && k <= 8192; ++k) {
      if (std::find(c.freed.begin(), c.freed.end(), k) != c.freed.end()) continue;
      ASSERT_EQ(area->PrefixTable[k - 257], c.prefixOf(k)) << "code " << k << " changed";
    }
  }
}

}  // namespace
