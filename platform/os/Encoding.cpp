// Code page 1252 <-> UTF-8, the conversion every path and OS-supplied name goes through.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/os/Cp1252.h"
#include "platform/os/OsInternal.h"
#include "platform/os/PathEscapes.h"

namespace plat {
namespace {

void AppendUtf8(char32_t ch, std::string& out) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The character of the escape at text[pos] and those after it (a surrogate pair is two
// escapes), advancing pos past them; false when no escape stands there. A surrogate without its
// partner has no character in UTF-8 and becomes U+FFFD.
bool ReadEscapedCharacter(std::string_view text, std::size_t& pos, char32_t& ch) {
  char16_t unit = 0;
  if (!detail::ReadEscape(text, pos, unit)) return false;
  pos += kEscapeLength;
  ch = unit;
  char16_t low = 0;
  if (IsHighSurrogate(unit) && detail::ReadEscape(text, pos, low) && IsLowSurrogate(low)) {
    pos += kEscapeLength;
    ch = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
  } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
    ch = 0xFFFD;
  }
  return true;
}

void AppendEscapedCharacter(char32_t ch, std::string& out) {
  if (ch < 0x10000) {
    detail::AppendEscape(static_cast<char16_t>(ch), out);
    return;
  }
  detail::AppendEscape(static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10)), out);
  detail::AppendEscape(static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF)), out);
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

// How a character that code page 1252 cannot hold is converted.
enum class Beyond { Lost, Escaped };

// Converts, writing '?' for what code page 1252 cannot hold, or an escape; returns whether
// nothing was lost (a malformed sequence is always lost).
bool ConvertToCp1252(std::string_view text, std::string& out, Beyond beyond) {
  bool exact = true;
  std::size_t pos = AsciiPrefix(text);
  // The escape's own character is ASCII, and escaped too.
  if (beyond == Beyond::Escaped) pos = std::min(pos, text.substr(0, pos).find(kEscape));
  out.assign(text.substr(0, pos));
  if (pos == text.size()) return true;
  out.reserve(text.size());
  while (pos < text.size()) {
    char32_t ch = 0;
    if (!NextCodePoint(text, pos, ch)) {
      exact = false;
      out += '?';
      continue;
    }
    int byte = -1;
    if (beyond == Beyond::Escaped) {
      if (detail::HeldAsByte(ch, byte))
        out += static_cast<char>(byte);
      else
        AppendEscapedCharacter(ch, out);
      continue;
    }
    byte = cp1252::FromUnicode(ch);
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
  ConvertToCp1252(text, out, Beyond::Lost);
  return out;
}

std::string Utf8ToPathText(std::string_view text) {
  std::string out;
  ConvertToCp1252(text, out, Beyond::Escaped);
  return out;
}

std::size_t PathLength(std::string_view path) {
  std::size_t length = 0;
  char16_t unit = 0;
  for (std::size_t pos = 0; pos < path.size(); ++length)
    pos += detail::ReadEscape(path, pos, unit) ? kEscapeLength : 1;
  return length;
}

namespace detail {

void AppendAsUtf8(std::string_view text, std::string& out) {
  const std::size_t ascii = AsciiPrefix(text);
  const bool escapes = text.find(kEscape) != std::string_view::npos;
  if (!escapes) out.append(text.substr(0, ascii));
  if (ascii == text.size() && !escapes) return;
  out.reserve(out.size() + text.size());
  for (std::size_t pos = escapes ? 0 : ascii; pos < text.size();) {
    char32_t ch = 0;
    if (!ReadEscapedCharacter(text, pos, ch))
      ch = cp1252::ToUnicode(static_cast<std::uint8_t>(text[pos++]));
    AppendUtf8(ch, out);
  }
}

bool Utf8ToPathTextExact(std::string_view text, std::string& out) {
  return ConvertToCp1252(text, out, Beyond::Escaped);
}

std::string ToWindowsForm(std::string_view native) {
  std::string text = Utf8ToPathText(native);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace detail
}  // namespace plat
