// The path and ratio helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unzip/ziptypes.h"

namespace {

using namespace unzip;

TEST(ConvertSlashes, TurnsEveryForwardSlashAndNothingElse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"docs/readme.txt", "docs\\readme.txt"},
      {"/a//b/", "\\a\\\\b\\"},
      {"c:\\game/data", "c:\\game\\data"},
      {"no separators", "no separators"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    std::string s = in;
    ConvertSlashes(s.data());
    EXPECT_EQ(s, out) << in;
  }
  char stopsAtTheZero[] = "a/b\0c/d";
  ConvertSlashes(stopsAtTheZero);
  EXPECT_EQ(std::string(stopsAtTheZero, sizeof stopsAtTheZero - 1), std::string("a\\b\0c/d", 7));
}

TEST(FileNamePart, TakesWhatFollowsTheLastSeparator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"docs\\readme.txt", "readme.txt"},
      {"docs/sub/a.dat", "a.dat"},
      {"c:file", "file"},
      {"a\\b/c:d", "d"},
      {"plain", "plain"},
      {"docs\\", ""},
      {"docs/", ""},
      {"c:", ""},
      {"", ""},
  };
  for (const auto& [path, part] : cases) EXPECT_STREQ(FileNamePart(path.c_str()), part.c_str());
}

TEST(CompressionRatio, PercentSavedKeptInEightBits) {
  struct Case {
    std::int32_t packed;
    std::int32_t size;
    std::int8_t ratio;
  };
  const std::vector<Case> cases = {
      {50, 100, 50},
      {0, 0, 0},
      {100, 0, 0},
      {1, 3, 67},
      {150, 100, -50},           // the member grew
      {200, 50, -44},            // -300 wraps in 8 bits
      {30000000, 60000000, 50},  // scaled down by 100 first
      {21474836, 21474836, 0},   // the largest unscaled packed size
      {21474837, 99, 0},         // scaled: size 0
      {2147483647, 2147483647, 0},
      {-2147483647 - 1, 1, 100},  // damaged sizes: no overflow
      {5, -1, 88},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompressionRatio(c.packed, c.size), c.ratio) << c.packed << " / " << c.size;
  }
}

}  // namespace
