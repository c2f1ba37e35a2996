// Screens of any pixel density. The program declares itself aware of each monitor's DPI (its
// manifest, per-monitor v2), so Windows scales none of its windows: the form and the boxes are
// laid out at 96 DPI and scaled here to the DPI of the monitor they are on. The calls that tell a
// window's DPI came with Windows 10; on an older Windows the system's DPI is every window's.
#pragma once

#include "platform/os/win32/Windows.h"

namespace ui::win32 {

// The layout's own DPI: a length of the layout is in pixels at this density.
inline constexpr int kLayoutDpi = 96;

// The DPI of the monitor the window is on.
int DpiOf(HWND window);
// A length of the layout at the given DPI.
inline int Scaled(int length, int dpi) {
  return MulDiv(length, dpi, kLayoutDpi);
}
// The frame of a window with this client area at the given DPI (AdjustWindowRectExForDpi).
RECT FrameFor(RECT client, DWORD style, DWORD exStyle, int dpi);
// A system metric at the given DPI (GetSystemMetricsForDpi).
int MetricFor(int index, int dpi);
// Asks for per-monitor DPI awareness (v2, else v1, else the system's DPI) where the manifest's
// declaration was not taken (an older Windows, or Wine).
void BecomeDpiAware();

}  // namespace ui::win32
