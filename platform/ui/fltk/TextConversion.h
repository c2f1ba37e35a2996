// Texts of the window layer (code page 1252, line breaks as LF CR, CR LF or CR) turned into
// what FLTK draws (UTF-8, LF).
#pragma once

#include <string>
#include <string_view>

namespace ui::fltk {

std::string DisplayText(std::string_view text);

// The accelerator marker '&' doubled, for labels that FLTK would otherwise underline.
std::string WithoutShortcuts(std::string_view text);

}  // namespace ui::fltk
