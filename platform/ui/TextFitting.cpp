#include "platform/ui/TextFitting.h"

#include <algorithm>
#include <cstddef>

namespace ui {
namespace {

bool ContinuesCharacter(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Byte offsets where the characters of text begin, and text's size at the end.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!ContinuesCharacter(text[i])) starts.push_back(i);
  starts.push_back(text.size());
  return starts;
}

bool BreaksAfter(char c) {
  return c == ' ' || c == '\\' || c == '/';
}

constexpr std::string_view kEllipsis = "...";

}  // namespace

std::vector<std::string> BreakIntoRows(std::string_view line, double maxWidth,
                                       const MeasureText& measure) {
  const std::vector<std::size_t> starts = CharacterStarts(line);
  const std::size_t characters = starts.size() - 1;
  const auto row = [&](std::size_t from, std::size_t to) {
    return line.substr(starts[from], starts[to] - starts[from]);
  };
  std::vector<std::string> rows;
  std::size_t rowStart = 0;  // character indexes
  do {
    // Grow the row while it fits; a space may hang past the edge, as it draws nothing.
    std::size_t rowEnd = rowStart + 1;
    std::size_t afterBreak = 0;  // the row's end after its last break opportunity; 0: none
    for (; rowEnd <= characters; ++rowEnd) {
      const char last = line[starts[rowEnd - 1]];
      if (rowEnd > rowStart + 1 && last != ' ' && measure(row(rowStart, rowEnd)) > maxWidth) break;
      if (BreaksAfter(last)) afterBreak = rowEnd;
    }
    --rowEnd;  // the longest row that fits
    if (rowEnd < characters && afterBreak > rowStart) rowEnd = afterBreak;
    rows.emplace_back(row(rowStart, std::min(rowEnd, characters)));
    rowStart = rowEnd;
  } while (rowStart < characters);
  return rows;
}

std::string ShortenInMiddle(std::string_view text, double maxWidth, const MeasureText& measure) {
  if (measure(text) <= maxWidth) return std::string(text);
  const std::vector<std::size_t> starts = CharacterStarts(text);
  const std::size_t characters = starts.size() - 1;
  std::string best(kEllipsis);
  // Keep k characters in all, the end taking the odd one; the longest k that fits wins.
  for (std::size_t keep = 1; keep < characters; ++keep) {
    const std::size_t head = keep / 2;
    const std::size_t tail = keep - head;
    std::string candidate(text.substr(0, starts[head]));
    candidate += kEllipsis;
    candidate += text.substr(starts[characters - tail]);
    if (measure(candidate) > maxWidth) break;
    best = std::move(candidate);
  }
  return best;
}

std::string ShortenPath(std::string_view text, double maxWidth, const MeasureText& measure) {
  if (measure(text) <= maxWidth) return std::string(text);
  const std::size_t separator = text.find_last_of("\\/");
  if (separator == std::string_view::npos) return ShortenInMiddle(text, maxWidth, measure);
  const std::string_view head = text.substr(0, separator), tail = text.substr(separator);
  const std::vector<std::size_t> starts = CharacterStarts(head);
  std::string best;
  // The longest beginning that fits; the whole of head would be the text itself.
  for (std::size_t keep = 0; keep + 1 < starts.size(); ++keep) {
    std::string candidate(head.substr(0, starts[keep]));
    candidate += kEllipsis;
    candidate += tail;
    if (measure(candidate) > maxWidth) break;
    best = std::move(candidate);
  }
  return best.empty() ? ShortenInMiddle(text, maxWidth, measure) : best;
}

}  // namespace ui
