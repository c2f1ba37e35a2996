// Explode: the four variants made by the test encoder, malformed stored trees, and hand-made
// streams for the corners of the match copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/engine/DecoderHarness.h"
#include "tests/support/engine/ImplodeEncoder.h"
#include "tests/unzip/legacy_archive.h"
#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/HuffmanTables.h"
#include "unzip/ResultCodes.h"

namespace {

using legacy_test::Noise;
using testing_support::DecoderRun;
using testing_support::DecoderSetup;
using testing_support::ImplodeTrees;
using testing_support::ImplodeWriter;
using testing_support::RunDecoder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVariants[] = {
    0, testing_support::kImplode8K, testing_support::kImplodeLiteralTree,
    testing_support::kImplode8K | testing_support::kImplodeLiteralTree};

// Bytes that follow the member in an archive (its directory), for the decoder's look-ahead.
const Bytes kDirectory(16, 0x50);

DecoderRun Decode(const Bytes& compressed, std::uint16_t flags, std::int32_t uncompressedSize,
                  std::int32_t compressedSize = -1) {
  DecoderSetup setup;
  setup.flags = flags;
  setup.uncompressedSize = uncompressedSize;
  setup.compressedSize = compressedSize;
  setup.after = kDirectory;
  return RunDecoder(unzip::Explode, compressed, setup);
}

Bytes Text(std::size_t size) {
  static const std::string words[] = {"tree ",  "length ", "distance ",  "window ", "literal ",
                                      "match ", "code ",   "Veltragon ", "\r\n"};
  Bytes out;
  std::uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    const std::string& word = words[(state >> 16) % 9];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

// Trees whose codes all have one length, so that hand-made streams are easy to follow.
ImplodeTrees FlatTrees(std::uint16_t flags) {
  ImplodeTrees trees;
  if (flags & testing_support::kImplodeLiteralTree) trees.literal.assign(256, 8);
  trees.length.assign(64, 6);
  trees.distance.assign(64, 6);
  return trees;
}

TEST(Explode, EveryVariantDecodesWhatTheEncoderMade) {
  Bytes runs(5000, 'r');
  runs.insert(runs.end(), 3000, 's');
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"text across several windows", Text(100000)},
      {"incompressible bytes", Noise(40000, 99)},
      {"long runs", runs},
      {"exactly one window", Text(32768)},
      {"one byte", {'!'}},
  };
  for (const auto& c : cases) {
    for (std::uint16_t flags : kVariants) {
      SCOPED_TRACE(std::string(c.name) + ", flags " + std::to_string(flags));
      const DecoderRun run = Decode(testing_support::Implode(c.data, flags), flags,
                                    static_cast<std::int32_t>(c.data.size()));
      EXPECT_EQ(run.result, unzip::zrOk);
      EXPECT_EQ(run.output, c.data);
      EXPECT_EQ(run.crc, testing_support::ReferenceCrc32(c.data));
    }
  }
}

TEST(Explode, MalformedStoredTreesAreBadData) {
  const Bytes flatLiterals = testing_support::StoreCodeLengths(Bytes(256, 8));
  const Bytes flat64 = testing_support::StoreCodeLengths(Bytes(64, 6));
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const struct {
    const char* name;
    std::uint16_t flags;
    Bytes stored;
  } cases[] = {
      // Run bytes: high nibble = run - 1, low nibble = length - 1.
      {"runs adding up to 80 of 64", 0, {0x04, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5}},
      {"runs adding up to 48 of 64", 0, {0x02, 0xF5, 0xF5, 0xF5}},
      {"a first byte of 0", 0, {0x00, 0xF5}},
      {"an incomplete length code", 0, {0x03, 0xF6, 0xF6, 0xF6, 0xF6}},
      {"an over-subscribed length code", 0, {0x03, 0xF4, 0xF4, 0xF4, 0xF4}},
      {"sixteen-bit lengths only", 0, {0x03, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"a literal tree one short",
       4,
       {0x0F, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7,
        0xF7, 0xE7}},
      {"a literal tree with runs past 256 symbols", 4, join({{0x10}, Bytes(17, 0xF7)})},
      {"a bad distance tree after good ones", 6, join({flatLiterals, flat64, {0x00, 0x05}})},
      {"a bad distance tree after a good length tree", 0,
       join({flat64, {0x03, 0xF6, 0xF6, 0xF6, 0xF6}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecoderRun run = Decode(c.stored, c.flags, 100);
    EXPECT_EQ(run.result, unzip::zrBadData);
    EXPECT_TRUE(run.output.empty());
  }
}

TEST(Explode, HandMadeStreams) {
  const struct {
    const char* name;
    std::uint16_t flags;
    std::int32_t uncompressedSize;
    std::function<void(ImplodeWriter&)> write;
    Bytes expected;
  } cases[] = {
      {"distance 1, length 10", 6, 11, [](ImplodeWriter& w) { w.Literal('x').Match(1, 10); },
       Bytes(11, 'x')},
      {"a match reaching before the first byte",
       0,
       6,
       [](ImplodeWriter& w) { w.Literal('A').Literal('B').Match(3, 4); },
       {'A', 'B', 0, 'A', 'B', 0}},
      {"a match wholly before the first byte",
       2,
       6,
       [](ImplodeWriter& w) { w.Literal('Q').Match(8000, 5); },
       {'Q', 0, 0, 0, 0, 0}},
      {"a match longer than what is still expected", 4, 5,
       [](ImplodeWriter& w) { w.Literal('a').Match(1, 10); }, Bytes(11, 'a')},
      {"no bytes expected", 6, 0, [](ImplodeWriter& w) { w.Literal('a'); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImplodeWriter writer(c.flags, FlatTrees(c.flags));
    c.write(writer);
    const DecoderRun run = Decode(writer.Finish(), c.flags, c.uncompressedSize);
    EXPECT_EQ(run.result, unzip::zrOk);
    EXPECT_EQ(run.output, c.expected);
  }
}

TEST(Explode, LongestMatchIsLengthSymbol63WithExtraByte255) {
  for (std::uint16_t flags : kVariants) {
    SCOPED_TRACE(flags);
    ImplodeWriter writer(flags, FlatTrees(flags));
    writer.Literal('z');
    // Spelled out rather than through Match(), so that the encoder's arithmetic is not trusted.
    writer.Bits().Bits(0, 1).Bits(0, (flags & testing_support::kImplode8K) ? 7 : 6);
    writer.DistanceSymbol(0).LengthSymbol(63);
    writer.Bits().Bits(255, 8);
    const std::size_t longest = (flags & testing_support::kImplodeLiteralTree) ? 321 : 320;
    const DecoderRun run = Decode(writer.Finish(), flags, static_cast<std::int32_t>(1 + longest));
    EXPECT_EQ(run.result, unzip::zrOk);
    EXPECT_EQ(run.output, Bytes(1 + longest, 'z'));
  }
}

std::vector<std::size_t> gBlocks;
bool RecordBlock(std::size_t entries) {
  gBlocks.push_back(entries);
  return true;
}

// The distance table's root is one bit wider for members of more than 200000 compressed
// bytes; both widths decode alike.
TEST(Explode, DistanceRootWidthFollowsCompressedSize) {
  ImplodeTrees trees = FlatTrees(0);
  std::vector<std::uint32_t> skewed(64);
  for (std::size_t i = 0; i < skewed.size(); ++i) skewed[i] = 1u << (i < 30 ? 30 - i : 0);
  trees.distance = testing_support::CodeLengthsFor(skewed);
  const Bytes data = Text(20000);
  const Bytes compressed = testing_support::Implode(data, 0, &trees);

  const struct {
    std::int32_t compressedSize;
    std::size_t rootEntries;
  } cases[] = {{200000, 129}, {200001, 257}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compressedSize);
    gBlocks.clear();
    const unzip::TableBlockGate previous = unzip::SetTableBlockGate(RecordBlock);
    const DecoderRun run =
        Decode(compressed, 0, static_cast<std::int32_t>(data.size()), c.compressedSize);
    unzip::SetTableBlockGate(previous);
    EXPECT_EQ(run.result, unzip::zrOk);
    EXPECT_EQ(run.output, data);
    // The flat length tree takes one block of 64 entries and its header; the distance
    // table's root comes next.
    ASSERT_GE(gBlocks.size(), 2u);
    EXPECT_EQ(gBlocks[0], 65u);
    EXPECT_EQ(gBlocks[1], c.rootEntries);
  }
}

}  // namespace
