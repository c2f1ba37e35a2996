#include "platform/ui/fltk/OpenDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/filename.H>

// X11's headers, pulled in by FLTK, define None as a macro.
#undef None

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ui::fltk {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && IsFolder(home) ? Canonical(home) : "/";
}

class Dialog {
 public:
  explicit Dialog(const OpenDialogSetup& setup)
      : setup_(setup),
        window_(480, 364),
        where_(10, 10, 460, 20),
        up_(10, 36, 190, 25,
            "\xC3\x9C"
            "bergeordneter Ordner"),
        home_(206, 36, 170, 25, "Pers\xC3\xB6nlicher Ordner"),
        list_(10, 68, 460, 220),
        nameLabel_(10, 296, 80, 24, "Dateiname:"),
        name_(105, 296, 365, 24),
        typeLabel_(10, 328, 80, 24, "Dateityp:"),
        type_(105, 328, 175, 24),
        open_(290, 328, 85, 25,
              "\xC3\x96"
              "&ffnen"),
        cancel_(385, 328, 85, 25, "Abbrechen") {
    window_.copy_label(setup.title.c_str());
    window_.set_modal();
    where_.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    nameLabel_.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    typeLabel_.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    type_.copy_label(setup.filterDescription.c_str());
    type_.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    type_.box(FL_DOWN_BOX);
    type_.color(FL_WHITE);
    list_.format_char(0);  // names are shown as they are, '@' included
    list_.callback(&Dialog::OnList, this);
    up_.callback(&Dialog::OnUp, this);
    home_.callback(&Dialog::OnHome, this);
    open_.callback(&Dialog::OnOpen, this);
    cancel_.callback(&Dialog::OnCancel, this);
    window_.callback(&Dialog::OnCancel, this);
    window_.end();
    Show(IsFolder(setup.folder) ? Canonical(setup.folder) : Canonical("."));
  }

  std::optional<std::string> Run() {
    window_.hotspot(&window_);
    window_.show();
    name_.take_focus();
    // Ctrl+L goes to the name field with its text selected, as in the desktop's chooser.
    Fl::add_handler(&Dialog::OnShortcut);
    running_ = this;
    while (window_.shown()) Fl::wait();
    running_ = nullptr;
    Fl::remove_handler(&Dialog::OnShortcut);
    return chosen_;
  }

 private:
  // The folder's sub-folders (named with a trailing '/'), then the files that match the filter,
  // each group sorted without regard to case; hidden entries are left out.
  void Show(const std::string& folder) {
    folder_ = folder;
    where_.copy_label(("Suchen in: " + folder_).c_str());
    list_.clear();
    entries_.clear();
    if (folder_ != "/") entries_.push_back("../");
    dirent** names = nullptr;
    const int count = fl_filename_list(folder_.c_str(), &names, fl_casealphasort);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      const std::string name = names[i]->d_name;
      if (name.empty() || name[0] == '.') continue;
      if (name.back() == '/')
        entries_.push_back(name);
      else if (fl_filename_match(name.c_str(), setup_.filterPattern.c_str()))
        files.push_back(name);
    }
    fl_filename_free_list(&names, count);
    entries_.insert(entries_.end(), files.begin(), files.end());
    for (const std::string& entry : entries_) list_.add(entry.c_str());
  }

  // A name or path: a folder is entered, a file is the choice, taken as typed.
  void Take(const std::string& typed) {
    if (typed.empty()) return;
    const std::string path = Join(folder_, typed);
    if (IsFolder(path)) {
      Show(Canonical(path));
      name_.value("");
    } else if (IsFile(path)) {
      chosen_ = path;
      window_.hide();
    } else {
      where_.copy_label(("Datei nicht gefunden: " + typed).c_str());
    }
  }

  static void OnList(Fl_Widget*, void* data) {
    auto* dialog = static_cast<Dialog*>(data);
    const int line = dialog->list_.value();
    if (line < 1) return;
    const std::string entry = dialog->entries_[static_cast<size_t>(line - 1)];
    if (Fl::event_clicks()) {
      dialog->Take(entry);
    } else if (entry.back() != '/') {
      dialog->name_.value(entry.c_str());
    }
  }
  static void OnUp(Fl_Widget*, void* data) {
    auto* dialog = static_cast<Dialog*>(data);
    dialog->Show(Canonical(Join(dialog->folder_, "..")));
  }
  static void OnHome(Fl_Widget*, void* data) { static_cast<Dialog*>(data)->Show(HomeFolder()); }
  static void OnOpen(Fl_Widget*, void* data) {
    auto* dialog = static_cast<Dialog*>(data);
    dialog->Take(dialog->name_.value());
  }
  static void OnCancel(Fl_Widget*, void* data) { static_cast<Dialog*>(data)->window_.hide(); }
  static int OnShortcut(int event) {
    if (event != FL_SHORTCUT || running_ == nullptr || Fl::event_key() != 'l' ||
        !Fl::event_state(FL_CTRL))
      return 0;
    running_->name_.take_focus();
    running_->name_.position(running_->name_.size(), 0);
    return 1;
  }

  static inline Dialog* running_ = nullptr;  // the dialog whose loop runs, for OnShortcut

  const OpenDialogSetup& setup_;
  Fl_Double_Window window_;
  Fl_Box where_;
  Fl_Button up_;
  Fl_Button home_;
  Fl_Hold_Browser list_;
  Fl_Box nameLabel_;
  Fl_Input name_;
  Fl_Box typeLabel_;
  Fl_Box type_;
  Fl_Return_Button open_;
  Fl_Button cancel_;
  std::string folder_;
  std::vector<std::string> entries_;
  std::optional<std::string> chosen_;
};

}  // namespace

std::optional<std::string> RunOpenDialog(const OpenDialogSetup& setup) {
  Dialog dialog(setup);
  return dialog.Run();
}

}  // namespace ui::fltk
