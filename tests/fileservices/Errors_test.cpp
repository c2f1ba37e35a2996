#include "fileservices/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace fileservices {
namespace {

TEST(EInOutError, CarriesTheCodeAndTheLayersTextForIt) {
  // The texts themselves are the OS layer's; two spot checks show they arrive unchanged.
  EXPECT_EQ(std::string(plat::EInOutError(101).what()),
            "Kapazit\xE4t der Diskette/Festplatte ersch\xF6pft");
  EXPECT_EQ(std::string(plat::EInOutError(28).what()), "I/O-Fehler 28");
  for (const plat::ErrorCode code : {2U, 3U, 5U, 100U, 106U, 145U}) {
    const plat::EInOutError error(code);
    EXPECT_EQ(error.Code(), code);
    EXPECT_EQ(std::string(error.what()), plat::ErrorText(code));
  }
}

TEST(EConvertError, QuotesTheText) {
  EXPECT_EQ(std::string(EConvertError("12a").what()),
            "'12a' ist kein g\xFCltiger Flie\xDF"
            "kommawert");
  EXPECT_EQ(std::string(EConvertError("").what()),
            "'' ist kein g\xFCltiger Flie\xDF"
            "kommawert");
}

}  // namespace
}  // namespace fileservices
