// Breaking log lines into rows and shortening a label's text, with a measure that counts
// characters, so that a width is a number of characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/TextFitting.h"

namespace {

double Characters(std::string_view text) {
  double count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

using Rows = std::vector<std::string>;

TEST(BreakIntoRows, BreaksAfterSeparatorsAndSpacesNeverInsideANameThatFits) {
  const struct {
    const char* line;
    double width;
    Rows rows;
  } cases[] = {
      {"", 10, {""}},
      {"kurz", 10, {"kurz"}},
      // The path breaks after a separator, not inside "intro.wav".
      {"L\xC3\xB6sche C:\\Spiele\\Data\\Sounds\\intro.wav",
       16,
       {"L\xC3\xB6sche C:\\", "Spiele\\Data\\", "Sounds\\intro.wav"}},
      {"a/b/c/dateiname", 10, {"a/b/c/", "dateiname"}},
      // A name wider than the whole row is the one thing broken inside.
      {"x\\abcdefghij", 4, {"x\\", "abcd", "efgh", "ij"}},
      // Spaces hang past the edge instead of starting a row.
      {"wort  ende", 4, {"wort  ", "ende"}},
      // A character of several bytes stays whole.
      {"\xC3\xA4\xC3\xB6\xC3\xBC", 2, {"\xC3\xA4\xC3\xB6", "\xC3\xBC"}},
      {"abc", 0, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Rows rows = ui::BreakIntoRows(c.line, c.width, Characters);
    EXPECT_EQ(rows, c.rows);
    std::string joined;
    for (const std::string& row : rows) joined += row;
    EXPECT_EQ(joined, c.line);
  }
}

TEST(ShortenInMiddle, KeepsBothEndsAroundTheEllipsis) {
  const struct {
    const char* text;
    double width;
    const char* shown;
  } cases[] = {
      {"C:\\Spiele\\VT2", 13, "C:\\Spiele\\VT2"},
      {"C:\\Spiele\\VT2", 12, "C:\\S...e\\VT2"},
      {"Verzeichnis: C:\\Spiele\\Veltragon 2", 20, "Verzeich...ltragon 2"},
      {"abcdef", 4, "...f"},
      {"abcdef", 2, "..."},  // not even the ellipsis fits
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 5, "\xC3\xA4...\xC3\xBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::ShortenInMiddle(c.text, c.width, Characters), c.shown);
  }
}

TEST(ShortenPath, KeepsTheLastNameWholeAndAsMuchOfTheBeginningAsFits) {
  const struct {
    const char* text;
    double width;
    const char* shown;
  } cases[] = {
      {"Verzeichnis: C:\\Spiele\\VT2", 26, "Verzeichnis: C:\\Spiele\\VT2"},
      {"Verzeichnis: C:\\Spiele\\Veltragon 2", 24, "Verzeichn...\\Veltragon 2"},
      {"Verzeichnis: /home/spieler/vt2", 17, "Verzeichni.../vt2"},
      // Not even "..." and the last name fit, or there is no separator: shortened in the middle.
      {"Verzeichnis: C:\\Veltragon 2", 14, "Verze...agon 2"},
      {"Verzeichnis: Veltragon", 14, "Verze...tragon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::ShortenPath(c.text, c.width, Characters), c.shown);
  }
}

}  // namespace
