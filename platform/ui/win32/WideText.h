// Texts of the window layer (code page 1252, line breaks as LF CR, CR LF, CR or LF) as the
// Windows controls take them: UTF-16 with CR LF breaks.
#pragma once

#include <string>
#include <string_view>

namespace ui::win32 {

std::wstring DisplayText(std::string_view text);

}  // namespace ui::win32
