// Code page 1252: the characters of bytes 0x80-0x9F and the letter case pairs of the code page.
//
// Bytes 0x00-0x7F are ASCII and 0xA0-0xFF are Latin-1 (U+00A0-U+00FF); only 0x80-0x9F differ
// from Latin-1. Source: the Unicode Consortium's mapping file
// MAPPINGS/VENDORS/MICSFT/WINDOWS/CP1252.TXT. Its five undefined bytes (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control characters of the same value, as Windows' own best-fit table
// (bestfit1252.txt) does, so that every byte survives a round trip through UTF-8.
#pragma once

#include <array>
#include <cstdint>

namespace plat::cp1252 {

inline constexpr std::array<char32_t, 32> kHighControlsBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80-0x87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88-0x8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90-0x97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98-0x9F
};

inline constexpr char32_t ToUnicode(std::uint8_t byte) {
  return (byte >= 0x80 && byte <= 0x9F) ? kHighControlsBlock[byte - 0x80] : char32_t{byte};
}

// The byte for a character, or -1 when code page 1252 has none.
inline constexpr int FromUnicode(char32_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
  for (int i = 0; i < 32; ++i) {
    if (kHighControlsBlock[i] == ch) return 0x80 + i;
  }
  return -1;
}

// Upper-case form of a byte, for the letters that have a case pair inside the code page:
// A-Z, the Latin-1 letters 0xE0-0xFE (less the division sign 0xF7), and the pairs
// S/s caron (0x8A/0x9A), ligature OE/oe (0x8C/0x9C), Z/z caron (0x8E/0x9E) and Y/y diaeresis
// (0x9F/0xFF). Sharp s (0xDF) and micro sign (0xB5) have no upper case here.
inline constexpr std::uint8_t ToUpper(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 0x20);
  if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) return static_cast<std::uint8_t>(byte - 0x20);
  if (byte == 0x9A || byte == 0x9C || byte == 0x9E) return static_cast<std::uint8_t>(byte - 0x10);
  if (byte == 0xFF) return 0x9F;
  return byte;
}

}  // namespace plat::cp1252
