#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "fileservices/Errors.h"
#include "installfiles/InstallFiles.h"
#include "tests/support/TempDir.h"

#if defined(__SANITIZE_ADDRESS__)
#define VT2_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT2_LEAK_CHECKED 1
#endif
#endif
#ifdef VT2_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace installfiles {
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

// The user's locale is named by the environment on POSIX; Windows keeps it in its settings.
#if !defined(_WIN32)
// Sets an environment variable while it lives; the old value comes back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(ParseRequiredSpace, TakesTheSeparatorOfTheUsersLocale) {
  // A German locale (decimal comma), compiled into a scratch folder that LOCPATH points to.
  testing_support::TempDir locales;
  const std::string make =
      "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  const bool haveGerman = std::system(make.c_str()) == 0;
  const ScopedEnvironment localePath("LOCPATH", locales.str());
#ifdef VT2_LEAK_CHECKED
  // glibc's newlocale keeps the list it splits LOCPATH into; that memory is not ours to free.
  const __lsan::ScopedDisabler leaksOfTheLocaleLoader;
#endif

  const struct {
    const char* locale;
    const char* text;
    std::optional<std::int64_t> expected;  // none: a conversion error
  } cases[] = {
      {"C", "2.5e3", 2500},
      {"C", "2,5e3", std::nullopt},
      {"no_SUCH.locale", "2.5e3", 2500},
      {"de_DE.UTF-8", "2,5e3", 2500},
      {"de_DE.UTF-8", "1234,5", 1234},
      {"de_DE.UTF-8", "2.5e3", std::nullopt},
  };
  for (const auto& c : cases) {
    if (!haveGerman && std::string(c.locale) == "de_DE.UTF-8") continue;
    SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
    const ScopedEnvironment locale("LC_ALL", c.locale);
    if (c.expected) {
      EXPECT_EQ(ParseRequiredSpace(c.text), *c.expected);
    } else {
      EXPECT_THROW(ParseRequiredSpace(c.text), fileservices::EConvertError);
    }
  }
  if (!haveGerman) GTEST_SKIP() << "localedef could not make a German locale";
}
#endif

}  // namespace
}  // namespace installfiles
