// The desktop's own file chooser: FLTK's native chooser, which on X11 shows GTK's dialog (places,
// bookmarks, recent files, search) when the GTK 2 runtime is installed.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/fltk/OpenDialog.h"

namespace ui::fltk {

// Which file-open dialog the window shows. VT2_FILE_CHOOSER=own or =desktop in the environment
// picks one (tests use it); otherwise the desktop's chooser where one is installed, else ours.
enum class ChooserKind { Own, Desktop };
ChooserKind ChosenChooser();

// Runs the desktop's chooser modally: the chosen file's native path, std::nullopt for a cancel.
// False in `shown` when it could not be shown at all.
std::optional<std::string> RunDesktopChooser(const OpenDialogSetup& setup, bool& shown);

}  // namespace ui::fltk
