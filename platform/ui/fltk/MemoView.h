// A memo on the real window: the memo's line slots drawn as rows of a read-only text display.
// The rows are broken by the window layer itself (at spaces and path separators, so that a path
// never breaks inside a name), which also tells each slot's rows apart for scrolling.
#pragma once

#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

// X11's headers, pulled in by FLTK, define None as a macro; the window layer uses the name.
#ifdef None
#undef None
#endif

#include <string>
#include <vector>

namespace ui::fltk {

// Holds the text buffer for MemoView: as a base class listed first, it is built before the
// display and outlives it, since the display's destructor still talks to its buffer.
struct MemoBuffer {
  Fl_Text_Buffer text;
};

class MemoView : private MemoBuffer, public Fl_Text_Display {
 public:
  // A memo without scroll bars must show its whole text in its box: it takes the largest font
  // size, up to fontSize, at which its lines fit as they are, in its face or else in the narrow
  // face, and breaks rows further only when they do not fit even at the smallest size. Without
  // wordWrap a slot is always one row.
  MemoView(int x, int y, int w, int h, Fl_Font face, Fl_Font narrowFace, int fontSize,
           bool scrollBars, bool wordWrap);

  // Shows the slots (UTF-8). Slots replaced whole (replacedWhole) are shown from the top. Else
  // only the slots that changed are replaced and the new ones added, and the last of them is
  // scrolled wholly into view: a run's newest log line is always seen in full.
  void ShowLines(const std::vector<std::string>& lines, bool replacedWhole);
  // A disabled memo takes no input and no focus, yet draws its text as text, not greyed.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  // Rows drawn for each slot, and the first row in view (0-based).
  const std::vector<int>& RowsPerSlot() const { return rows_; }
  int TopRow() const { return mTopLineNum - 1; }
  // Rows that the box shows in full.
  int FullRows() const;

  int handle(int event) override;

 private:
  double TextWidth() const;
  std::vector<std::string> Rows(const std::string& line) const;
  std::string RowsText(const std::string& line, int& rowCount) const;
  void FitFont();
  void ShowAll(const std::vector<std::string>& lines);
  void ScrollIntoView(int firstRow, int lastRow);

  Fl_Font face_;
  Fl_Font narrowFace_;
  int fontSize_;
  bool fitFont_;
  bool wordWrap_;
  bool enabled_ = true;
  std::vector<std::string> lines_;
  std::vector<int> rows_;
};

}  // namespace ui::fltk
