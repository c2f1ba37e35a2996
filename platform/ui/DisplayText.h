// The line breaks of the window layer's texts as a toolkit draws them: a message's pieces are
// joined by LF CR, a memo's lines by CR LF, and either pair is one break on screen, as is a lone
// CR or LF.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// The text with each break (LF CR, CR LF, CR or LF) written as lineBreak.
std::string WithLineBreaks(std::string_view text, std::string_view lineBreak);

}  // namespace ui
