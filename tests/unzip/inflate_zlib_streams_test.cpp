// Raw deflate streams made by zlib with every level and strategy decode to the original bytes,
// with the right CRC-32, for sizes around the window's 32768 bytes and its multiples.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/engine/DecoderHarness.h"
#include "tests/unzip/inflate_zlib.h"
#include "unzip/Decoders.h"

namespace {

using inflate_testing::RawDeflate;
using testing_support::DecoderRun;
using testing_support::ReferenceCrc32;
using testing_support::RunDecoder;

struct Compression {
  const char* name;
  int level;
  int strategy;
};

enum class Content { Random, TextLike };

std::vector<std::uint8_t> MakeContent(Content content, std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 random(static_cast<std::uint32_t>(size));
  if (content == Content::Random) {
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    return data;
  }
  // Words from a small vocabulary with occasional runs: matches of every length and distance.
  static const char* const kWords[] = {"Veltragon ",   "Qorvane ",       "installieren ", "Datei ",
                                       "\xE4nderung ", "Spielstand\r\n", "0123456789 ",   "a"};
  std::size_t at = 0;
  while (at < size) {
    if (random() % 16 == 0) {
      const std::size_t run = random() % 300;
      const auto byte = static_cast<std::uint8_t>(random());
      for (std::size_t i = 0; i < run && at < size; ++i) data[at++] = byte;
      continue;
    }
    for (const char* c = kWords[random() % 8]; *c != 0 && at < size; ++c)
      data[at++] = static_cast<std::uint8_t>(*c);
  }
  return data;
}

class ZlibStreams : public testing::TestWithParam<std::tuple<Compression, Content>> {};

TEST_P(ZlibStreams, DecodeToTheOriginal) {
  const auto& [compression, content] = GetParam();
  for (std::size_t size :
       {0u, 1u, 1000u, 32767u, 32768u, 32769u, 65535u, 65536u, 65537u, 200000u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::vector<std::uint8_t> data = MakeContent(content, size);
    const std::vector<std::uint8_t> compressed =
        RawDeflate(data, compression.level, compression.strategy);
    ASSERT_FALSE(compressed.empty());

    // Bytes after the member's data (as a following header would be) must not disturb it.
    testing_support::DecoderSetup setup;
    setup.after = {'P', 'K', 3, 4, 0, 0, 0, 0};
    const DecoderRun run = RunDecoder(unzip::Inflate, compressed, setup);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output.size(), data.size());
    EXPECT_TRUE(run.output == data);
    EXPECT_EQ(run.crc, ReferenceCrc32(data));
  }
}

const Compression kCompressions[] = {
    {"Level0", 0, Z_DEFAULT_STRATEGY},  {"Level1", 1, Z_DEFAULT_STRATEGY},
    {"Level2", 2, Z_DEFAULT_STRATEGY},  {"Level3", 3, Z_DEFAULT_STRATEGY},
    {"Level4", 4, Z_DEFAULT_STRATEGY},  {"Level5", 5, Z_DEFAULT_STRATEGY},
    {"Level6", 6, Z_DEFAULT_STRATEGY},  {"Level7", 7, Z_DEFAULT_STRATEGY},
    {"Level8", 8, Z_DEFAULT_STRATEGY},  {"Level9", 9, Z_DEFAULT_STRATEGY},
    {"FixedCodes", 6, Z_FIXED},         {"Filtered", 6, Z_FILTERED},
    {"HuffmanOnly", 6, Z_HUFFMAN_ONLY}, {"Rle", 6, Z_RLE},
};

INSTANTIATE_TEST_SUITE_P(AllLevelsAndStrategies, ZlibStreams,
                         testing::Combine(testing::ValuesIn(kCompressions),
                                          testing::Values(Content::Random, Content::TextLike)),
                         [](const testing::TestParamInfo<ZlibStreams::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Content::Random ? "Random"
                                                                              : "TextLike");
                         });

}  // namespace
