#include "platform/ui/Screen.h"

#include "platform/ui/win32/Win32Backend.h"

namespace ui {

std::unique_ptr<Backend> MakeScreenBackend() {
  return std::make_unique<Win32Backend>();
}

}  // namespace ui
