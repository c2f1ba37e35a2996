// The backend that draws the form on the real screen: the FLTK window on Linux, the native
// Windows controls in the Windows program. The program entry takes it from here, so that it
// does not know which it is.
#pragma once

#include <memory>

#include "platform/ui/Ui.h"

namespace ui {

std::unique_ptr<Backend> MakeScreenBackend();

}  // namespace ui
