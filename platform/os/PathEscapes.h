// The escapes that carry characters beyond code page 1252 in the program's path texts (see
// kEscape in Os.h): reading one, writing one. For both halves of platform/os.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/Cp1252.h"
#include "platform/os/Os.h"

namespace plat::detail {

inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Whether a UTF-16 unit goes into a path text as its code page 1252 byte rather than as an
// escape: every character of the code page but the escape's own.
inline bool HeldAsByte(char32_t ch, int& byte) {
  byte = cp1252::FromUnicode(ch);
  return byte >= 0 && byte != static_cast<unsigned char>(kEscape);
}

// The UTF-16 unit of the escape at text[pos], when one stands there: kEscape and four hex
// digits of a unit that HeldAsByte does not hold. An escape is never written for the others, and
// read they would turn checked text into another path: a zero that cuts the name short, a
// separator, the dots of a parent folder, a device name.
inline bool ReadEscape(std::string_view text, std::size_t pos, char16_t& unit) {
  if (pos + kEscapeLength > text.size() || text[pos] != kEscape) return false;
  unsigned value = 0;
  for (std::size_t i = 1; i < kEscapeLength; ++i) {
    const int digit = HexDigitValue(text[pos + i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  int byte = 0;
  if (HeldAsByte(value, byte)) return false;
  unit = static_cast<char16_t>(value);
  return true;
}

inline void AppendEscape(char16_t unit, std::string& out) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += kEscape;
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
}

}  // namespace plat::detail
