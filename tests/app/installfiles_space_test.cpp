#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/InstallFiles.h"
#include "fileservices/Errors.h"

namespace app {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseRequiredSpace, ReadsNumbersAndRoundsHalfToEven) {
  const struct {
    const char* text;
    char separator;
    std::int64_t expected;
  } cases[] = {
      {"1000", '.', 1000},
      {"  15000000  ", '.', 15000000},
      {"+5", '.', 5},
      {"-3", '.', -3},
      {"0", '.', 0},
      {"1.5", '.', 2},
      {"2.5", '.', 2},
      {"3.5", '.', 4},
      {"-2.5", '.', -2},
      {"2.5000001", '.', 3},
      {".5", '.', 0},
      {"7.", '.', 7},
      {"1e3", '.', 1000},
      {"1E+3", '.', 1000},
      {"25e-1", '.', 2},
      {"1,5", ',', 2},
      {"1234,75", ',', 1235},
      {"9223372036854775807", '.', kMax},
      {"-9223372036854775808", '.', kMin},
      // Beyond the 64-bit range: the nearest end of it.
      {"9223372036854775808", '.', kMax},
      {"1e30", '.', kMax},
      {"-1e30", '.', kMin},
      {"1e99999", '.', kMax},
      {"-1e99999", '.', kMin},
      {"1e-99999", '.', 0},
      {"1000000000000000000000000000000e-5", '.', kMax},
      {"0.000000000000000000000000001e30", '.', 1000},
      {"0000000000000000000000001000", '.', 1000},
      {"0.0001e-99999999999999999999", '.', 0},
      {"0.6", '.', 1},
      {"-0.4", '.', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRequiredSpace(c.text, c.separator), c.expected) << c.text;
  }
}

TEST(ParseRequiredSpace, OtherTextsRaiseConvertErrorNamingThem) {
  const struct {
    const char* text;
    char separator;
  } cases[] = {
      {"", '.'},      {"   ", '.'},  {"abc", '.'},
      {"12a", '.'},   {"1,5", '.'},  {"1.5", ','},
      {"1 000", '.'}, {"1e", '.'},   {"1e+", '.'},
      {"e3", '.'},    {"--1", '.'},  {"+", '.'},
      {".", '.'},     {"0x10", '.'}, {"inf", '.'},
      {"nan", '.'},   {"\t7", '.'},  {"1000\nA.dat\n", '.'},
  };
  for (const auto& c : cases) {
    try {
      ParseRequiredSpace(c.text, c.separator);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const fileservices::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) +
                                           "' ist kein g\xFCltiger Flie\xDF"
                                           "kommawert");
    }
  }
}

TEST(ParseRequiredSpace, UsesTheLocaleSeparatorByDefault) {
  // The tests run in the C library's "C" locale, whose separator is '.'.
  EXPECT_EQ(ParseRequiredSpace("2.5e3"), 2500);
}

}  // namespace
}  // namespace app
