// The installer's own pictures, computed at start-up so that the program ships as one file:
// the 640 x 480 background (a night sky over a mountain ridge, a glowing sigil and the add-on's
// name) and the 32 x 32 window icon (the sigil alone).
#pragma once

#include "platform/ui/Ui.h"

namespace ui {

inline constexpr int kBackgroundWidth = 640;
inline constexpr int kBackgroundHeight = 480;
inline constexpr int kIconSize = 32;

// The pixels of a picture; Artwork::None gives an empty picture. The same picture every call.
// At a scale above 1 the picture has that many times the pixels each way (for a screen of higher
// DPI), drawn from the same shapes, so that it is as sharp as at scale 1.
TPicture RenderArtwork(Artwork which, double scale = 1.0);

// A rectangle in a picture's pixels.
struct PictureArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
// Where the background draws the add-on's name, which the window's texts keep clear of.
PictureArea BackgroundTitleArea();

}  // namespace ui
