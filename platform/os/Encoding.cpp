// Code page 1252 <-> UTF-8, the conversion every path and OS-supplied name goes through.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/os/Cp1252.h"
#include "platform/os/OsInternal.h"

namespace plat {
namespace {

void AppendUtf8(char32_t ch, std::string& out) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    // Code page 1252 holds nothing beyond the Basic Multilingual Plane.
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[pos] and advances pos. A malformed sequence (a stray
// continuation byte, a truncated or overlong form, a surrogate, a value above U+10FFFF)
// consumes one byte and yields nothing, reported by returning false.
bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& ch) {
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  int length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ch = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, ch = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, ch = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, ch = lead & 0x07;
  } else {
    ++pos;
    return false;
  }
  if (pos + length > text.size()) {
    ++pos;
    return false;
  }
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return false;
    }
    ch = (ch << 6) | (next & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    ++pos;
    return false;
  }
  pos += length;
  return true;
}

// The length of the ASCII run at the start of text: bytes that read the same in UTF-8 and in
// code page 1252, as nearly every name does.
std::size_t AsciiPrefix(std::string_view text) {
  const auto high = std::find_if(text.begin(), text.end(),
                                 [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; });
  return static_cast<std::size_t>(high - text.begin());
}

// Converts, writing '?' for what code page 1252 cannot hold; returns whether nothing was lost.
bool ConvertToCp1252(std::string_view text, std::string& out) {
  bool exact = true;
  std::size_t pos = AsciiPrefix(text);
  out.assign(text.substr(0, pos));
  if (pos == text.size()) return true;
  out.reserve(text.size());
  while (pos < text.size()) {
    char32_t ch = 0;
    const int byte = NextCodePoint(text, pos, ch) ? cp1252::FromUnicode(ch) : -1;
    if (byte < 0) exact = false;
    out += static_cast<char>(byte < 0 ? '?' : byte);
  }
  return exact;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  detail::AppendAsUtf8(text, out);
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  ConvertToCp1252(text, out);
  return out;
}

namespace detail {

void AppendAsUtf8(std::string_view text, std::string& out) {
  const std::size_t ascii = AsciiPrefix(text);
  out.append(text.substr(0, ascii));
  if (ascii == text.size()) return;
  out.reserve(out.size() + text.size() - ascii);
  for (const char c : text.substr(ascii)) {
    AppendUtf8(cp1252::ToUnicode(static_cast<std::uint8_t>(c)), out);
  }
}

bool Utf8ToCp1252Exact(std::string_view text, std::string& out) {
  return ConvertToCp1252(text, out);
}

std::string ToWindowsForm(std::string_view native) {
  std::string text = Utf8ToCp1252(native);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace detail
}  // namespace plat
