#include "platform/ui/fltk/DesktopChooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

namespace ui::fltk {
namespace {

// The library FLTK's native chooser needs before it shows GTK's dialog; without it FLTK would
// show its plain chooser, and our own dialog serves better than that. FLTK 1.3 drives GTK 2's
// dialog only: it loads GTK 3 when it finds no GTK 2, but then misses a GTK 2 function
// (gdk_x11_drawable_get_xid) and falls back to its plain chooser.
bool GtkInstalled() {
  void* handle = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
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
