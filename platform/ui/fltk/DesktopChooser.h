// The desktop's own file chooser: GTK 2's dialog (places, bookmarks, recent files, search) where
// the GTK 2 runtime is installed, loaded at run time.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/fltk/OpenDialog.h"

class Fl_Window;

namespace ui::fltk {

// Which file-open dialog the window shows. VT2_FILE_CHOOSER=own or =desktop in the environment
// picks one (tests use it); otherwise the desktop's chooser where one is installed, else ours.
enum class ChooserKind { Own, Desktop };
ChooserKind ChosenChooser();

// Runs the desktop's chooser as a modal dialog of parent (over its middle, its transient): the
// chosen file's native path, std::nullopt for a cancel. False in `shown` when it could not be
// shown at all. The filter shows setup.filterDescription and matches setup.filterPattern.
std::optional<std::string> RunDesktopChooser(const OpenDialogSetup& setup, Fl_Window* parent,
                                             bool& shown);

}  // namespace ui::fltk
