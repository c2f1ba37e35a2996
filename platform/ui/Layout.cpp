#include "platform/ui/Layout.h"

#include <algorithm>

#include "platform/ui/Artwork.h"

namespace ui {

int AutoSizedLabelRoom(const TForm& form, const TLabel& label) {
  int end = form.ClientWidth;
  for (const TControl* control : form.Controls()) {
    if (control->Kind != ControlKind::Image || !control->Visible) continue;
    if (static_cast<const TImage*>(control)->Picture != Artwork::Background) continue;
    // Backends draw a picture at its control's top left corner, at its own size.
    const PictureArea title = BackgroundTitleArea();
    const int left = control->Left + title.left, top = control->Top + title.top;
    const bool rowMeetsTitle = label.Top < top + title.height && top < label.Top + label.Height;
    if (rowMeetsTitle && left > label.Left) end = std::min(end, left);
  }
  return std::max(0, end - kLabelGap - label.Left);
}

}  // namespace ui
