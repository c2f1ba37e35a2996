// The CRC-32: the byte table, and the table code and folding against each other and zlib for
// every length, alignment and incoming register.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "unzip/Crc32.h"

namespace {

using namespace unzip;

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// zlib's crc32 takes and gives the finished (complemented) value.
std::uint32_t ZlibRegister(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  return ~static_cast<std::uint32_t>(crc32(~crc, data, static_cast<uInt>(count)));
}

TEST(CrcTable, EveryEntryIsTheByteShiftedThroughTheRegister) {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    EXPECT_EQ(CrcTable[n], crc) << "entry " << n;
  }
}

TEST(Crc32, MatchesZlibOverBlocksOfEverySize) {
  const auto data = Pattern(200000, 8);
  std::uint32_t crc = 0;
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{13},
                            std::size_t{4096}, std::size_t{65535}}) {
    ResetCrc(crc);
    for (std::size_t at = 0; at < data.size(); at += block) {
      const std::size_t n = std::min(block, data.size() - at);
      UpdateCrc(crc, data.data() + at, static_cast<std::uint16_t>(n));
    }
    FinishCrc(crc);
    EXPECT_EQ(crc, crc32(0, data.data(), static_cast<uInt>(data.size()))) << block;
  }
  ResetCrc(crc);
  UpdateCrc(crc, data.data(), 0);
  EXPECT_EQ(crc, 0xFFFFFFFFu);
}

TEST(Crc32, TheCheckValueOfTheZipCrc) {
  const std::string text = "123456789";
  std::uint32_t crc = 0;
  ResetCrc(crc);
  UpdateCrc(crc, reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<std::uint16_t>(text.size()));
  FinishCrc(crc);
  EXPECT_EQ(crc, 0xCBF43926u);
}

// The engine's choice, the table code and zlib on random runs: lengths from empty to beyond
// the 16-bit counts of UpdateCrc, starting anywhere in the buffer, from any register.
TEST(Crc32, EveryWayGivesTheSameRegisterForAnyLengthAndStart) {
  const auto data = Pattern(140000, 11);
  std::mt19937 random(12);
  for (int run = 0; run < 3000; ++run) {
    const std::size_t start = random() % 64;
    // Mostly short runs, where the table code and folding meet; some long ones.
    const std::size_t length = run % 4 == 0 ? random() % (data.size() - 64) : random() % 600;
    const std::uint32_t crc = run % 3 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random());
    const std::uint8_t* at = data.data() + start;
    const std::uint32_t expected = ZlibRegister(crc, at, length);
    ASSERT_EQ(AdvanceCrcByTable(crc, at, length), expected) << start << " " << length;
    ASSERT_EQ(AdvanceCrc(crc, at, length), expected) << start << " " << length;
  }
}

// Each folding itself, where the processor has it: every length up to a few of its steps at
// every start within 16 bytes, so that each way the folded part and the table tail can split is
// met.
TEST(Crc32, FoldingGivesTheTableCodesRegister) {
  struct Folding {
    const char* name;
    bool available;
    std::uint32_t (*advance)(std::uint32_t, const std::uint8_t*, std::size_t);
    std::size_t longest;
  };
  const Folding foldings[] = {
      {"128 bits a step", CrcFoldingAvailable(), AdvanceCrcByFolding, 400},
      {"128 bits a step, AVX", CrcAvxFoldingAvailable(), AdvanceCrcByAvxFolding, 400},
      {"256 bits a step", CrcAvx2FoldingAvailable(), AdvanceCrcByAvx2Folding, 600},
      {"512 bits a step", CrcWideFoldingAvailable(), AdvanceCrcByWideFolding, 1100},
  };
  const auto data = Pattern(1200, 13);
  std::mt19937 random(14);
  for (const Folding& folding : foldings) {
    if (!folding.available) {
      std::printf("this processor cannot fold %s\n", folding.name);
      continue;
    }
    SCOPED_TRACE(folding.name);
    for (std::size_t start = 0; start < 16; ++start) {
      for (std::size_t length = 0; length <= folding.longest; ++length) {
        const std::uint32_t crc = static_cast<std::uint32_t>(random());
        const std::uint8_t* at = data.data() + start;
        ASSERT_EQ(folding.advance(crc, at, length), AdvanceCrcByTable(crc, at, length))
            << start << " " << length;
      }
    }
  }
}

}  // namespace
