#include "platform/ui/fltk/DesktopChooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

namespace ui::fltk {
namespace {

// The libraries FLTK's native chooser looks for before it shows GTK's dialog; without them it
// would show FLTK's plain chooser, and our own dialog serves better than that.
bool GtkInstalled() {
  for (const char* library : {"libgtk-3.so.0", "libgtk-x11-2.0.so.0"}) {
    if (void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL)) {
      dlclose(handle);
      return true;
    }
  }
  return false;
}

}  // namespace

ChooserKind ChosenChooser() {
  const char* setting = std::getenv("VT2_FILE_CHOOSER");
  if (setting != nullptr && std::string_view(setting) == "own") return ChooserKind::Own;
  if (setting != nullptr && std::string_view(setting) == "desktop") return ChooserKind::Desktop;
  static const bool desktop = Fl::option(Fl::OPTION_FNFC_USES_GTK) && GtkInstalled();
  return desktop ? ChooserKind::Desktop : ChooserKind::Own;
}

std::optional<std::string> RunDesktopChooser(const OpenDialogSetup& setup, bool& shown) {
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.title(setup.title.c_str());
  // FLTK's filter form: a description, a tab, a pattern that fl_filename_match takes.
  const std::string filter = setup.filterDescription + "\t" + setup.filterPattern;
  chooser.filter(filter.c_str());
  chooser.directory(setup.folder.c_str());
  shown = true;
  switch (chooser.show()) {
    case 0:
      return std::string(chooser.filename());
    case 1:
      return std::nullopt;
    default:
      shown = false;
      return std::nullopt;
  }
}

}  // namespace ui::fltk
