// The modal boxes of the window layer (message, confirmation, standard error) and the file-open
// dialog.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

// X11's headers, pulled in by FLTK, define None as a macro; the window layer uses the name.
#ifdef None
#undef None
#endif

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "platform/ui/TextFitting.h"
#include "platform/ui/fltk/DesktopChooser.h"
#include "platform/ui/fltk/FltkBackend.h"
#include "platform/ui/fltk/OpenDialog.h"
#include "platform/ui/fltk/TextConversion.h"

namespace ui {
namespace {

enum class BoxIcon { None, Question, Error };

class IconBox : public Fl_Box {
 public:
  IconBox(int x, int y, BoxIcon icon) : Fl_Box(x, y, 32, 32), icon_(icon) {}
  void draw() override {
    fl_color(icon_ == BoxIcon::Error ? FL_RED : FL_BLUE);
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    if (icon_ == BoxIcon::Error) {
      fl_line_style(FL_SOLID, 4);
      fl_line(x() + 10, y() + 10, x() + 22, y() + 22);
      fl_line(x() + 22, y() + 10, x() + 10, y() + 22);
      fl_line_style(0);
    } else {
      fl_font(FL_HELVETICA_BOLD, 22);
      fl_draw("?", x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
    }
  }

 private:
  BoxIcon icon_;
};

// A label that shows its text as given (no '@' symbols, no '&' accelerators).
class MessageText : public Fl_Box {
 public:
  MessageText(int x, int y, int w, int h, std::string text)
      : Fl_Box(x, y, w, h), text_(std::move(text)) {}
  void draw() override {
    fl_font(FL_HELVETICA, 12);
    fl_color(FL_BLACK);
    fl_draw(text_.c_str(), x(), y(), w(), h(),
            Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE), nullptr, 0);
  }

 private:
  std::string text_;
};

struct BoxState {
  int answer = -1;  // the button pressed; -1 for Escape or the close box
  Fl_Window* window = nullptr;
};

// Shows a modal box with the text, an icon and buttons (the first is the default) and waits
// until it is closed. Returns the index of the button pressed, or -1.
int RunBox(const std::string& title, const std::string& text, BoxIcon icon,
           const std::vector<std::string>& buttons) {
  // Lines wider than the box may be are broken like the log's: between words and after path
  // separators, so that a file's path in an error text stays readable.
  constexpr int kWidestText = 440;
  fl_font(FL_HELVETICA, 12);
  const auto measure = [](std::string_view part) {
    return fl_width(part.data(), static_cast<int>(part.size()));
  };
  const std::string all = fltk::DisplayText(text);
  std::string shown;
  bool firstRow = true;
  for (std::size_t start = 0;;) {
    const std::size_t end = all.find('\n', start);
    const std::string_view line = std::string_view(all).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    for (const std::string& row : BreakIntoRows(line, kWidestText, measure)) {
      shown += (firstRow ? "" : "\n") + row;
      firstRow = false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  int textWidth = 0, textHeight = 0;
  fl_measure(shown.c_str(), textWidth, textHeight, 0);
  textWidth = std::max(textWidth, 120);
  textHeight = std::max(textHeight, 32);
  const int iconWidth = icon == BoxIcon::None ? 0 : 32 + 14;
  const int buttonWidth = 75, buttonGap = 8;
  const int buttonsWidth = static_cast<int>(buttons.size()) * (buttonWidth + buttonGap) - buttonGap;
  const int width = std::max(iconWidth + textWidth, buttonsWidth) + 32;
  const int height = textHeight + 25 + 48;

  BoxState state;
  Fl_Double_Window window(width, height);
  state.window = &window;
  window.copy_label(fltk::DisplayText(title).c_str());
  window.set_modal();
  window.callback([](Fl_Widget* w, void*) { w->hide(); });
  if (icon != BoxIcon::None) new IconBox(16, 16, icon);
  new MessageText(16 + iconWidth, 16, textWidth, textHeight, shown);
  int x = (width - buttonsWidth) / 2;
  std::vector<std::pair<BoxState*, int>> targets(buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    Fl_Button* button = i == 0 ? new Fl_Return_Button(x, height - 25 - 14, buttonWidth, 25)
                               : new Fl_Button(x, height - 25 - 14, buttonWidth, 25);
    button->copy_label(fltk::DisplayText(buttons[i]).c_str());
    targets[i] = {&state, static_cast<int>(i)};
    button->callback(
        [](Fl_Widget*, void* data) {
          auto* target = static_cast<std::pair<BoxState*, int>*>(data);
          target->first->answer = target->second;
          target->first->window->hide();
        },
        &targets[i]);
    x += buttonWidth + buttonGap;
  }
  window.end();
  window.hotspot(&window);
  window.show();
  while (window.shown()) Fl::wait();
  return state.answer;
}

// "Veltragon 2 (vt2.exe)|vt2.exe" -> the description "Veltragon 2 (vt2.exe)" and the pattern
// "[vV][tT]2.[eE][xX][eE]": Windows matches names without regard to case. Several entries are
// shown as the first one's description, matching any of their patterns.
void SplitFilter(const std::string& filter, fltk::OpenDialogSetup& setup) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t bar = filter.find('|', start);
    parts.push_back(
        filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<std::string> patterns;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (setup.filterDescription.empty()) setup.filterDescription = fltk::DisplayText(parts[i]);
    std::string pattern;
    for (char c : parts[i + 1]) {
      const char lower = static_cast<char>(c | 0x20);
      if (lower >= 'a' && lower <= 'z')
        pattern += std::string("[") + lower + static_cast<char>(lower - 0x20) + "]";
      else if (c == ';')
        pattern += ',';
      else
        pattern += c;
    }
    patterns.push_back(plat::Cp1252ToUtf8(pattern));
  }
  if (patterns.empty()) {
    setup.filterPattern = "*";
  } else if (patterns.size() == 1) {
    setup.filterPattern = patterns[0];
  } else {
    setup.filterPattern = "{";
    for (size_t i = 0; i < patterns.size(); ++i)
      setup.filterPattern += (i ? "," : "") + patterns[i];
    setup.filterPattern += "}";
  }
}

}  // namespace

void FltkBackend::ShowMessage(const std::string& title, const std::string& text) {
  RunBox(title, text, BoxIcon::None, {"OK"});
}

bool FltkBackend::Confirm(const std::string& title, const std::string& text) {
  return RunBox(title, text, BoxIcon::Question, {"&Ja", "&Nein"}) == 0;
}

void FltkBackend::ShowError(const std::string& title, const std::string& text) {
  RunBox(title, text, BoxIcon::Error, {"OK"});
}

bool FltkBackend::ExecuteOpenDialog(TOpenDialog& dialog) {
  std::string folder;
  const std::string& start = !dialog.InitialDir.empty() ? dialog.InitialDir : dialog.FileName;
  if (!start.empty()) {
    std::string native;
    if (plat::ResolvePath(start, native) == plat::kOk) {
      if (start == dialog.FileName) native = native.substr(0, native.find_last_of('/') + 1);
      folder = native;
    }
  }
  if (folder.empty()) {
    plat::ResolvePath(plat::CurrentFolder(), folder);
  }
  fltk::OpenDialogSetup setup;
  setup.title = fltk::DisplayText(dialog.Title.empty() ? "\xD6"
                                                         "ffnen"
                                                       : dialog.Title);
  setup.folder = folder;
  SplitFilter(dialog.Filter, setup);
  bool shown = false;
  std::optional<std::string> path;
  if (fltk::ChosenChooser() == fltk::ChooserKind::Desktop)
    path = fltk::RunDesktopChooser(setup, Fl::first_window(), shown);
  if (!shown) path = fltk::RunOpenDialog(setup);
  if (!path) return false;
  std::string chosen = plat::Utf8ToPathText(*path);
  std::replace(chosen.begin(), chosen.end(), '/', '\\');
  dialog.FileName = chosen;
  return true;
}

}  // namespace ui
