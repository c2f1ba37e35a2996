#include "platform/ui/win32/WideText.h"

#include "platform/os/win32/WideText.h"
#include "platform/ui/DisplayText.h"

namespace ui::win32 {

std::wstring DisplayText(std::string_view text) {
  return plat::win32::Wide(WithLineBreaks(text, "\r\n"));
}

}  // namespace ui::win32
