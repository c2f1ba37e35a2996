#include "platform/ui/fltk/MemoView.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <numeric>
#include <string_view>

#include "platform/ui/TextFitting.h"

namespace ui::fltk {
namespace {

// Fl_Text_Display keeps 3 pixels free left and right of the text and 1 above and below it.
constexpr int kSideMargins = 2 * 3;
constexpr int kTopBottomMargins = 2 * 1;
// Below this size a text would no longer be read with ease; it wraps instead.
constexpr int kSmallestFittedSize = 8;

std::string_view WithoutTrailingSpaces(std::string_view line) {
  const std::size_t end = line.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

}  // namespace

MemoView::MemoView(int x, int y, int w, int h, Fl_Font face, Fl_Font narrowFace, int fontSize,
                   bool scrollBars, bool wordWrap)
    : Fl_Text_Display(x, y, w, h),
      face_(face),
      narrowFace_(narrowFace),
      fontSize_(fontSize),
      fitFont_(!scrollBars),
      wordWrap_(wordWrap) {
  buffer(&text);
  textfont(face);
  textsize(fontSize);
  scrollbar_width(scrollBars ? 16 : 0);
  // FLTK shows a horizontal scroll bar whenever the vertical one is shown; broken into rows that
  // fit, the text has nothing to scroll sideways.
  if (wordWrap) scrollbar_align(FL_ALIGN_RIGHT);
}

double MemoView::TextWidth() const {
  return w() - Fl::box_dw(box()) - scrollbar_width() - kSideMargins;
}

int MemoView::FullRows() const {
  int hScrollBar = mHScrollBar && mHScrollBar->visible() ? scrollbar_width() : 0;
  const int height = h() - Fl::box_dh(box()) - kTopBottomMargins - hScrollBar;
  return std::max(1, height / fl_height(textfont(), textsize()));
}

std::vector<std::string> MemoView::Rows(const std::string& line) const {
  if (!wordWrap_) return {line};
  fl_font(textfont(), textsize());
  return BreakIntoRows(line, TextWidth(), [](std::string_view row) {
    return fl_width(row.data(), static_cast<int>(row.size()));
  });
}

std::string MemoView::RowsText(const std::string& line, int& rowCount) const {
  const std::vector<std::string> rows = Rows(line);
  rowCount = static_cast<int>(rows.size());
  std::string joined;
  for (std::size_t i = 0; i < rows.size(); ++i) joined += (i ? "\n" : "") + rows[i];
  return joined;
}

void MemoView::FitFont() {
  const int available = h() - Fl::box_dh(box()) - kTopBottomMargins;
  const auto fits = [&](Fl_Font face, int size) {
    fl_font(face, size);
    if (static_cast<int>(lines_.size()) * fl_height() > available) return false;
    for (const std::string& line : lines_) {
      const std::string_view drawn = WithoutTrailingSpaces(line);
      if (fl_width(drawn.data(), static_cast<int>(drawn.size())) > TextWidth()) return false;
    }
    return true;
  };
  for (int size = fontSize_; size >= kSmallestFittedSize; --size) {
    for (const Fl_Font face : {face_, narrowFace_}) {
      if (fits(face, size)) {
        textfont(face);
        textsize(size);
        return;
      }
    }
  }
  textfont(face_);
  textsize(kSmallestFittedSize);
}

void MemoView::ShowAll(const std::vector<std::string>& lines) {
  lines_ = lines;
  if (fitFont_) FitFont();
  rows_.assign(lines_.size(), 1);
  std::string all;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    all += (i ? "\n" : "") + RowsText(lines_[i], rows_[i]);
  text.text(all.c_str());
}

void MemoView::ShowLines(const std::vector<std::string>& lines, bool replacedWhole) {
  // More changed slots than this are shown by laying out the whole text once.
  constexpr std::size_t kFewChanges = 32;
  std::vector<std::size_t> changed;
  if (!replacedWhole && lines.size() >= lines_.size()) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (i >= lines_.size() || lines[i] != lines_[i]) changed.push_back(i);
  }
  if (replacedWhole || lines.size() < lines_.size() || changed.size() > kFewChanges) {
    ShowAll(lines);
    if (replacedWhole) {
      scroll(1, 0);
      return;
    }
  } else {
    int firstRow = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < lines_.size() && next < changed.size(); ++i) {
      if (changed[next] == i) {
        lines_[i] = lines[i];
        const int start = text.skip_lines(0, firstRow);
        const int end = text.line_end(text.skip_lines(start, rows_[i] - 1));
        text.replace(start, end, RowsText(lines_[i], rows_[i]).c_str());
        ++next;
      }
      firstRow += rows_[i];
    }
    for (std::size_t i = lines_.size(); i < lines.size(); ++i) {
      lines_.push_back(lines[i]);
      rows_.push_back(1);
      text.append(((i ? "\n" : "") + RowsText(lines_[i], rows_[i])).c_str());
    }
  }
  if (changed.empty()) return;
  const std::size_t last = changed.back();
  const int lastFirstRow = std::accumulate(rows_.begin(), rows_.begin() + last, 0);
  ScrollIntoView(lastFirstRow, lastFirstRow + rows_[last] - 1);
}

void MemoView::ScrollIntoView(int firstRow, int lastRow) {
  const int full = FullRows();
  int top = TopRow();
  if (lastRow >= top + full) top = lastRow - full + 1;
  if (firstRow < top) top = firstRow;
  if (top != TopRow()) scroll(top + 1, 0);
}

void MemoView::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled)
    set_visible_focus();
  else
    clear_visible_focus();
}

int MemoView::handle(int event) {
  if (!enabled_) return 0;
  return Fl_Text_Display::handle(event);
}

}  // namespace ui::fltk
