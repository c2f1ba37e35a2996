// Fitting a text into a width that a backend measures: breaking a long line into rows, and
// shortening a one-line text in its middle. Texts are UTF-8 (what a backend draws); a character
// of several bytes is never split.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The drawn width of a text, in whatever unit the caller's maximum is given.
using MeasureText = std::function<double(std::string_view)>;

// The rows of a line drawn at most maxWidth wide. A row ends after a space or a path separator
// ('\' or '/') where it can, so that a path breaks between its names; only a single name wider
// than the whole width is broken inside. Every row holds at least one character; an empty line
// gives one empty row. Joined, the rows are the line.
std::vector<std::string> BreakIntoRows(std::string_view line, double maxWidth,
                                       const MeasureText& measure);

// The text when it fits in maxWidth; otherwise its beginning and its end around "...", as much
// of both kept as fits (the end gets the odd character). When not even "..." fits, "..." alone.
std::string ShortenInMiddle(std::string_view text, double maxWidth, const MeasureText& measure);

// A text that ends in a path, fitted as a path is: the part from the last '\' or '/' on (the last
// name) kept whole after "...", and before it as much of the text's beginning as fits. Shortened
// in the middle (ShortenInMiddle) when not even "..." and the last name fit, or the text holds no
// separator.
std::string ShortenPath(std::string_view text, double maxWidth, const MeasureText& measure);

}  // namespace ui
