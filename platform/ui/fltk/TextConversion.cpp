#include "platform/ui/fltk/TextConversion.h"

#include "platform/os/Os.h"

namespace ui::fltk {

std::string DisplayText(std::string_view text) {
  std::string breaks;
  breaks.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // A message's two pieces are joined by LF CR; a memo's lines by CR LF. Either pair is one
    // break on screen, as is a lone CR or LF.
    if ((c == '\n' && next == '\r') || (c == '\r' && next == '\n')) {
      breaks += '\n';
      ++i;
    } else if (c == '\r') {
      breaks += '\n';
    } else {
      breaks += c;
    }
  }
  return plat::Cp1252ToUtf8(breaks);
}

std::string WithoutShortcuts(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

}  // namespace ui::fltk
