// Damaged deflate streams, decoded by Inflate and by zlib: whenever zlib decodes one to its
// end without complaint, Inflate must succeed with the same bytes. (The converse does not
// hold: Inflate also accepts what zlib refuses, such as distances before the first byte.)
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

// zlib's verdict on a raw stream: the bytes when it reaches the final block's end with no
// error, nothing otherwise.
bool ZlibInflates(const std::vector<std::uint8_t>& compressed, std::vector<std::uint8_t>& out) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  out.assign(1u << 20, 0);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

std::vector<std::uint8_t> Sample(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Mostly copies of earlier bytes, some fresh ones: matches of all kinds.
    data[i] = (i > 300 && random() % 4 != 0) ? data[i - 1 - random() % 300]
                                             : static_cast<std::uint8_t>('a' + random() % 20);
  }
  return data;
}

TEST(InflateAgainstZlib, DamagedStreamsThatZlibAcceptsDecodeTheSame) {
  std::mt19937 random(2024);
  int compared = 0;
  for (int base = 0; base < 12; ++base) {
    const int level = base % 10;
    const int strategy = base == 10 ? Z_FIXED : base == 11 ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY;
    const std::vector<std::uint8_t> original =
        RawDeflate(Sample(6000 + 3000 * base, static_cast<std::uint32_t>(base)), level, strategy);
    for (int variant = 0; variant < 100; ++variant) {
      std::vector<std::uint8_t> damaged = original;
      // Flip a few bits: codes change meaning, lengths and distances change, blocks end early.
      for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips) {
        const std::size_t bit = random() % (damaged.size() * 8);
        damaged[bit / 8] = static_cast<std::uint8_t>(damaged[bit / 8] ^ (1u << (bit % 8)));
      }
      std::vector<std::uint8_t> expected;
      if (!ZlibInflates(damaged, expected)) continue;
      SCOPED_TRACE("base " + std::to_string(base) + ", variant " + std::to_string(variant));
      // The member starts anywhere in the archive, so that the input buffer's refills fall
      // at other places in the stream.
      testing_support::DecoderSetup setup;
      setup.before.assign(random() % 4096, 0xA5);
      const auto run = testing_support::RunDecoder(unzip::Inflate, damaged, setup);
      ASSERT_EQ(run.result, 0);
      ASSERT_EQ(run.output.size(), expected.size());
      ASSERT_TRUE(run.output == expected);
      ++compared;
    }
  }
  // Damage that zlib accepts must have been met often enough for the comparison to mean much.
  EXPECT_GT(compared, 100);
}

}  // namespace
