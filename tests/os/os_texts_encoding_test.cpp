// Error texts, the errno mapping and the code page 1252 conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/os/Os.h"

namespace {

TEST(ErrorTextTest, KnownCodesHaveTheirGermanTextOthersTheGenericOne) {
  const struct {
    plat::ErrorCode code;
    const char* text;
  } cases[] = {
      {2, "Datei nicht gefunden"},
      {3, "Ung\xFCltiger Dateiname"},
      {4,
       "Zu viele Dateien ge\xF6"
       "ffnet"},
      {5, "Dateizugriff verweigert"},
      {100, "Lesen nach Dateiende (EOF)"},
      {101, "Kapazit\xE4t der Diskette/Festplatte ersch\xF6pft"},
      {106, "Ung\xFCltige numerische Eingabe"},
      {0, "I/O-Fehler 0"},
      {32, "I/O-Fehler 32"},
      {80, "I/O-Fehler 80"},
      {183, "I/O-Fehler 183"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ErrorText(c.code), c.text) << c.code;
}

TEST(FromErrnoTest, MapsEachErrnoToItsWindowsCode) {
  const struct {
    int err;
    plat::ErrorCode code;
  } cases[] = {
      {0, 0},        {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EILSEQ, 3},
      {EINVAL, 3},   {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},       {EPERM, 5},
      {EROFS, 5},    {EBUSY, 5},   {ETXTBSY, 5}, {EISDIR, 5},       {ENOSPC, 101},
      {EDQUOT, 101}, {EEXIST, 17}, {EXDEV, 18},  {ELOOP, ELOOP},    {ENOTEMPTY, ENOTEMPTY},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(EncodingTest, EveryByteSurvivesTheRoundTripThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = plat::Cp1252ToUtf8(all);
  EXPECT_EQ(plat::Utf8ToCp1252(utf8), all);
}

TEST(EncodingTest, ConvertsToTheUnicodeCharacters) {
  const struct {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"Gr\xFC\xDF"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x8A\x9A\x8C\x9C", "\xC5\xA0\xC5\xA1\xC5\x92\xC5\x93"},
      {"\x9F", "\xC5\xB8"},  // Y diaeresis
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\x85\x99", "\xE2\x80\xA6\xE2\x84\xA2"},  // ellipsis, trade mark
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {"plain \x01\x7F.txt", "plain \x01\x7F.txt"},  // ASCII reads the same in both
      {"x\xE9y\x80", "x\xC3\xA9y\xE2\x82\xAC"},      // ASCII around what is not
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::Cp1252ToUtf8(c.cp1252), c.utf8) << c.cp1252;
    EXPECT_EQ(plat::Utf8ToCp1252(c.utf8), c.cp1252) << c.cp1252;
  }
}

TEST(EncodingTest, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
  const struct {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "??.txt"},  // two CJK characters
      {"a\xF0\x9F\x98\x80z", "a?z"},               // outside the BMP
      {"\xC4\x80", "?"},                           // A macron: Latin, but not in the code page
      {"x\xC3", "x?"},                             // truncated sequence
      {"\xC0\xAF", "??"},                          // overlong '/'
      {"\xED\xA0\x80", "???"},                     // surrogate
      {"\x80y", "?y"},                             // stray continuation byte
      {"\xF4\x90\x80\x80", "????"},                // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(plat::Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

// A name the OS gives may hold any character; beyond code page 1252 it travels in a path text as
// an escape (0x10 and the four hex digits of its UTF-16 unit), and comes back as it was.
TEST(EncodingTest, PathTextsCarryEveryCharacterAsAnEscape) {
  const struct {
    const char* utf8;
    std::string path;
    std::size_t length;  // in UTF-16 units
  } cases[] = {
      {"C:\\Spiele\\\xC5\x81\xC3\xB3"
       "d\xC5\xBA",  // Łódź
       "C:\\Spiele\\\x10"
       "0141\xF3"
       "d\x10"
       "017A",
       14},
      {"\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B",
       "\x10"
       "0418\x10"
       "0433\x10"
       "0440\x10"
       "044B",
       4},  // Игры
      {"a\xF0\x9F\x98\x80",
       "a\x10"
       "D83D\x10"
       "DE00",
       3},  // beyond U+FFFF: its surrogates
      {"\x10"
       "0041",
       "\x10"
       "0010"
       "0041",
       5},  // the escape's own character
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "Gr\xFC\xDF"
       "e \x80",
       7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::Utf8ToPathText(c.utf8), c.path) << c.utf8;
    EXPECT_EQ(plat::Cp1252ToUtf8(c.path), c.utf8) << c.utf8;
    EXPECT_EQ(plat::PathLength(c.path), c.length) << c.utf8;
  }
  // Digits read in either case; 0x10 without four hex digits after it is its own character; a
  // surrogate without its partner has no UTF-8 form.
  EXPECT_EQ(plat::Cp1252ToUtf8("\x10"
                               "017a"),
            "\xC5\xBA");
  EXPECT_EQ(plat::Cp1252ToUtf8("\x10"
                               "01G0"),
            "\x10"
            "01G0");
  EXPECT_EQ(plat::Cp1252ToUtf8("x\x10"
                               "01"),
            "x\x10"
            "01");
  EXPECT_EQ(plat::Cp1252ToUtf8("\x10"
                               "D83D."),
            "\xEF\xBF\xBD.");
  EXPECT_EQ(plat::PathLength("x\x10"
                             "01"),
            4u);
  // Nor do the digits of a character the code page holds make an escape: a zero, a separator, a
  // dot stay what the text shows, as does a letter.
  for (const char* text : {"\x10"
                           "0000",
                           "a\x10"
                           "002F..\x10"
                           "005Cb",
                           "\x10"
                           "002E\x10"
                           "002e",
                           "\x10"
                           "00E9"}) {
    EXPECT_EQ(plat::Cp1252ToUtf8(text), text);
    EXPECT_EQ(plat::PathLength(text), std::string_view(text).size());
  }
  // Names that must stay code page 1252 (an archive's members) still lose such a character.
  EXPECT_EQ(plat::Utf8ToCp1252("\xC5\x81"), "?");
}

}  // namespace
