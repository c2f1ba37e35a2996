#include "platform/ui/fltk/TextConversion.h"

#include "platform/os/Os.h"
#include "platform/ui/DisplayText.h"

namespace ui::fltk {

std::string DisplayText(std::string_view text) {
  return plat::Cp1252ToUtf8(WithLineBreaks(text, "\n"));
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
