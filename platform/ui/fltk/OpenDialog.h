// The window layer's own file-open dialog, for where the desktop offers none: a folder's
// sub-folders and the files that match the filter, sorted without regard to case; a double
// click enters a folder; buttons to the parent folder and the home folder; and a name field
// that takes a name in the shown folder or a whole path, typed as given (no completion while
// typing, so what the user types is what is opened).
#pragma once

#include <optional>
#include <string>

namespace ui::fltk {

struct OpenDialogSetup {
  std::string title;              // UTF-8
  std::string folder;             // native folder to start in
  std::string filterDescription;  // UTF-8, e.g. "vt2.exe"
  std::string filterPattern;      // fl_filename_match pattern, e.g. "[vV][tT]2.[eE][xX][eE]"
};

// Runs the dialog modally; the chosen file's native path, or nothing for a cancel.
std::optional<std::string> RunOpenDialog(const OpenDialogSetup& setup);

}  // namespace ui::fltk
