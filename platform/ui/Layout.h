// What the window layer places itself, beyond the geometry the form gives each control.
#pragma once

#include "platform/ui/Ui.h"

namespace ui {

// The gap an auto-sized label keeps from what ends its room.
inline constexpr int kLabelGap = 8;

// The widest an auto-sized label may be drawn: from its left edge to the window's right edge or,
// where the label's row meets the add-on's name in a visible background picture, to that name,
// less kLabelGap. A backend shortens a text wider than that; the label never covers the name.
int AutoSizedLabelRoom(const TForm& form, const TLabel& label);

}  // namespace ui
