#include "platform/ui/DisplayText.h"

namespace ui {

std::string WithLineBreaks(std::string_view text, std::string_view lineBreak) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if ((c == '\n' && next == '\r') || (c == '\r' && next == '\n')) {
      out += lineBreak;
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += lineBreak;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ui
