#include "platform/ui/fltk/DesktopChooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <FL/x.H>

// X11's headers, pulled in by FLTK, define None as a macro; the window layer uses the name.
#ifdef None
#undef None
#endif

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ui::fltk {
namespace {

// GTK 2's file chooser, driven through the functions of its public C API, looked up at run time:
// the program links no GTK and runs where there is none. FLTK 1.3 drives GTK 2's dialog only
// (with GTK 3 it misses gdk_x11_drawable_get_xid), and so does this.
constexpr const char* kGtkLibrary = "libgtk-x11-2.0.so.0";

// The values of GTK 2's enumerations that the chooser uses (gtkdialog.h, gtkfilechooser.h,
// gtkfilefilter.h) and its stock button names (gtkstock.h).
constexpr int kActionOpen = 0;        // GTK_FILE_CHOOSER_ACTION_OPEN
constexpr int kResponseNone = -1;     // GTK_RESPONSE_NONE
constexpr int kResponseAccept = -3;   // GTK_RESPONSE_ACCEPT
constexpr int kResponseCancel = -6;   // GTK_RESPONSE_CANCEL
constexpr int kFilterByFilename = 1;  // GTK_FILE_FILTER_FILENAME
constexpr const char* kStockCancel = "gtk-cancel";
constexpr const char* kStockOpen = "gtk-open";

// GtkFileFilterInfo.
struct FilterInfo {
  int contains;
  const char* filename;
  const char* uri;
  const char* displayName;
  const char* mimeType;
};

using FilterFunction = int (*)(const FilterInfo*, void*);
using Callback = void (*)();

struct Gtk {
  void (*disable_setlocale)();
  int (*init_check)(int*, char***);
  void* (*file_chooser_dialog_new)(const char*, void*, int, const char*, ...);
  int (*file_chooser_set_current_folder)(void*, const char*);
  char* (*file_chooser_get_filename)(void*);
  void* (*file_filter_new)();
  void (*file_filter_set_name)(void*, const char*);
  void (*file_filter_add_custom)(void*, int, FilterFunction, void*, Callback);
  void (*file_chooser_add_filter)(void*, void*);
  void (*window_get_size)(void*, int*, int*);
  void (*window_move)(void*, int, int);
  void (*widget_realize)(void*);
  void* (*widget_get_window)(void*);
  unsigned long (*gdk_x11_drawable_get_xid)(void*);
  void (*widget_show)(void*);
  void (*widget_destroy)(void*);
  int (*events_pending)();
  int (*main_iteration)();
  unsigned long (*g_signal_connect_data)(void*, const char*, Callback, void*, Callback, int);
  void (*g_free)(void*);
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// GTK 2 started once, with the program's "C" locale kept; nullptr where it is not installed, lacks
// a function, or cannot reach the display.
const Gtk* StartedGtk() {
  static const Gtk* const started = []() -> const Gtk* {
    void* library = dlopen(kGtkLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Gtk gtk;
    const bool complete =
        Find(library, "gtk_disable_setlocale", gtk.disable_setlocale) &&
        Find(library, "gtk_init_check", gtk.init_check) &&
        Find(library, "gtk_file_chooser_dialog_new", gtk.file_chooser_dialog_new) &&
        Find(library, "gtk_file_chooser_set_current_folder", gtk.file_chooser_set_current_folder) &&
        Find(library, "gtk_file_chooser_get_filename", gtk.file_chooser_get_filename) &&
        Find(library, "gtk_file_filter_new", gtk.file_filter_new) &&
        Find(library, "gtk_file_filter_set_name", gtk.file_filter_set_name) &&
        Find(library, "gtk_file_filter_add_custom", gtk.file_filter_add_custom) &&
        Find(library, "gtk_file_chooser_add_filter", gtk.file_chooser_add_filter) &&
        Find(library, "gtk_window_get_size", gtk.window_get_size) &&
        Find(library, "gtk_window_move", gtk.window_move) &&
        Find(library, "gtk_widget_realize", gtk.widget_realize) &&
        Find(library, "gtk_widget_get_window", gtk.widget_get_window) &&
        Find(library, "gdk_x11_drawable_get_xid", gtk.gdk_x11_drawable_get_xid) &&
        Find(library, "gtk_widget_show", gtk.widget_show) &&
        Find(library, "gtk_widget_destroy", gtk.widget_destroy) &&
        Find(library, "gtk_events_pending", gtk.events_pending) &&
        Find(library, "gtk_main_iteration", gtk.main_iteration) &&
        Find(library, "g_signal_connect_data", gtk.g_signal_connect_data) &&
        Find(library, "g_free", gtk.g_free);
    if (!complete) return nullptr;
    gtk.disable_setlocale();
    if (!gtk.init_check(nullptr, nullptr)) return nullptr;
    return &gtk;
  }();
  return started;
}

int MatchesPattern(const FilterInfo* info, void* pattern) {
  return fl_filename_match(fl_filename_name(info->filename), static_cast<const char*>(pattern));
}

void OnResponse(void* /*dialog*/, int response, void* answer) {
  *static_cast<int*>(answer) = response;
}

void OnDestroy(void* /*dialog*/, void* destroyed) {
  *static_cast<bool*>(destroyed) = true;
}

// While the chooser is up, the installer's window takes no input (it still redraws).
int NoInput(int /*event*/, Fl_Window* /*window*/) {
  return 0;
}

// Where a window of this size stands centred over parent, kept on the screen.
int Centred(int parentStart, int parentSize, int size, int screenSize) {
  return std::clamp(parentStart + (parentSize - size) / 2, 0, std::max(0, screenSize - size));
}

}  // namespace

ChooserKind ChosenChooser() {
  const char* setting = std::getenv("VT2_FILE_CHOOSER");
  if (setting != nullptr && std::string_view(setting) == "own") return ChooserKind::Own;
  if (setting != nullptr && std::string_view(setting) == "desktop") return ChooserKind::Desktop;
  if (!Fl::option(Fl::OPTION_FNFC_USES_GTK)) return ChooserKind::Own;
  static const bool installed = [] {
    void* library = dlopen(kGtkLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
  }();
  return installed ? ChooserKind::Desktop : ChooserKind::Own;
}

std::optional<std::string> RunDesktopChooser(const OpenDialogSetup& setup, Fl_Window* parent,
                                             bool& shown) {
  shown = false;
  const Gtk* gtk = StartedGtk();
  if (gtk == nullptr) return std::nullopt;
  void* dialog =
      gtk->file_chooser_dialog_new(setup.title.c_str(), nullptr, kActionOpen, kStockCancel,
                                   kResponseCancel, kStockOpen, kResponseAccept, nullptr);
  if (dialog == nullptr) return std::nullopt;
  shown = true;
  gtk->file_chooser_set_current_folder(dialog, setup.folder.c_str());
  // The filter under the name a person reads; it matches as the own dialog does.
  void* filter = gtk->file_filter_new();
  gtk->file_filter_set_name(filter, setup.filterDescription.c_str());
  gtk->file_filter_add_custom(filter, kFilterByFilename, &MatchesPattern,
                              const_cast<char*>(setup.filterPattern.c_str()), nullptr);
  gtk->file_chooser_add_filter(dialog, filter);

  // A dialog of the installer's window: marked as its transient, so that a window manager keeps
  // it above that window, and over its middle.
  const bool overParent = parent != nullptr && parent->shown();
  if (overParent) {
    gtk->widget_realize(dialog);
    const auto own =
        static_cast<Window>(gtk->gdk_x11_drawable_get_xid(gtk->widget_get_window(dialog)));
    XSetTransientForHint(fl_display, own, fl_xid(parent));
    XFlush(fl_display);
    // Shown first at the window's corner, so that it appears over the window at once.
    gtk->window_move(dialog, parent->x(), parent->y());
  }

  int response = kResponseNone;
  bool destroyed = false;
  gtk->g_signal_connect_data(dialog, "response", reinterpret_cast<Callback>(&OnResponse), &response,
                             nullptr, 0);
  gtk->g_signal_connect_data(dialog, "destroy", reinterpret_cast<Callback>(&OnDestroy), &destroyed,
                             nullptr, 0);
  gtk->widget_show(dialog);
  // The chooser takes its size when it is shown; then it goes over the middle of the window,
  // kept on the screen.
  while (gtk->events_pending()) gtk->main_iteration();
  if (overParent) {
    int width = 0, height = 0;
    gtk->window_get_size(dialog, &width, &height);
    gtk->window_move(dialog, Centred(parent->x(), parent->w(), width, Fl::w()),
                     Centred(parent->y(), parent->h(), height, Fl::h()));
  }
  const Fl_Event_Dispatch previous = Fl::event_dispatch();
  Fl::event_dispatch(&NoInput);
  while (response == kResponseNone && !destroyed) {
    while (gtk->events_pending()) gtk->main_iteration();
    Fl::wait(0.02);
  }
  std::optional<std::string> chosen;
  if (response == kResponseAccept && !destroyed) {
    if (char* name = gtk->file_chooser_get_filename(dialog)) {
      chosen = name;
      gtk->g_free(name);
    }
  }
  if (!destroyed) gtk->widget_destroy(dialog);
  // The chooser leaves the screen before the installer goes on.
  while (gtk->events_pending()) gtk->main_iteration();
  Fl::event_dispatch(previous);
  return chosen;
}

}  // namespace ui::fltk
