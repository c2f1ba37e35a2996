// The modal boxes of the window layer (message, confirmation, standard error) and the file-open
// dialog.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

// X11's headers, pulled in by FLTK, define None as a macro; the window layer uses the name.
#ifdef None
#undef None
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "platform/ui/fltk/FltkBackend.h"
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
            Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP), nullptr, 0);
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
  const std::string shown = fltk::DisplayText(text);
  fl_font(FL_HELVETICA, 12);
  int textWidth = 360, textHeight = 0;
  fl_measure(shown.c_str(), textWidth, textHeight, 0);
  if (textWidth > 360) {
    textWidth = 360;
    textHeight = 0;
    fl_measure(shown.c_str(), textWidth, textHeight, 0);
  }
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

// "vt2.exe|vt2.exe" -> "vt2.exe ([vV][tT]2.[eE][xX][eE])": FLTK's chooser wants one
// "description (pattern)" per tab-separated entry, and Windows matches names without case.
std::string ChooserFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t bar = filter.find('|', start);
    parts.push_back(
        filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string result;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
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
    if (!result.empty()) result += '\t';
    result += fltk::DisplayText(parts[i]) + " (" + plat::Cp1252ToUtf8(pattern) + ")";
  }
  return result.empty() ? "*" : result;
}

// The chooser's own texts in the installer's language (UTF-8, as FLTK draws them).
void GermanChooserTexts() {
  Fl_File_Chooser::add_favorites_label = "Zu Favoriten hinzuf\xC3\xBCgen";
  Fl_File_Chooser::all_files_label = "Alle Dateien (*)";
  Fl_File_Chooser::custom_filter_label = "Eigener Filter";
  Fl_File_Chooser::existing_file_label = "Bitte w\xC3\xA4hle eine vorhandene Datei!";
  Fl_File_Chooser::favorites_label = "Favoriten";
  Fl_File_Chooser::filename_label = "Dateiname:";
  Fl_File_Chooser::filesystems_label = "Dateisysteme";
  Fl_File_Chooser::manage_favorites_label = "Favoriten verwalten";
  Fl_File_Chooser::new_directory_label = "Neuer Ordner?";
  Fl_File_Chooser::new_directory_tooltip = "Neuen Ordner anlegen.";
  Fl_File_Chooser::preview_label = "Vorschau";
  Fl_File_Chooser::save_label = "Speichern";
  Fl_File_Chooser::show_label = "Zeigen:";
  Fl_File_Chooser::hidden_label = "Versteckte Dateien zeigen";
  fl_cancel = "Abbrechen";
  fl_close =
      "Schlie\xC3\x9F"
      "en";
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
  const std::string title = dialog.Title.empty() ? "\xD6"
                                                   "ffnen"
                                                 : dialog.Title;
  GermanChooserTexts();
  Fl_File_Chooser chooser(folder.c_str(), ChooserFilter(dialog.Filter).c_str(),
                          Fl_File_Chooser::SINGLE, fltk::DisplayText(title).c_str());
  chooser.preview(0);
  chooser.show();
  while (chooser.shown()) Fl::wait();
  if (chooser.count() < 1 || !chooser.value()) return false;
  std::string chosen = plat::Utf8ToCp1252(chooser.value());
  std::replace(chosen.begin(), chosen.end(), '/', '\\');
  dialog.FileName = chosen;
  return true;
}

}  // namespace ui
