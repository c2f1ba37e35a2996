#include "platform/ui/Screen.h"

#include "platform/ui/fltk/FltkBackend.h"

namespace ui {

std::unique_ptr<Backend> MakeScreenBackend() {
  return std::make_unique<FltkBackend>();
}

}  // namespace ui
