// The form's window of the Windows backend and its controls, shared by the files of the backend:
// FormWindow.cpp makes and syncs them, Keyboard.cpp moves the focus, OneWindow.cpp finds the
// window of a program already running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/win32/Windows.h"
#include "platform/ui/Ui.h"
#include "platform/ui/win32/Win32Backend.h"

namespace ui {

// The window class of the form's window.
inline constexpr wchar_t kFormWindowClass[] = L"Vt2QorForm";

struct Bitmap;

// One native control per control of the form (none for a picture), kept in step by Sync.
struct Mirror {
  Mirror() = default;
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;
  ~Mirror();

  TControl* control = nullptr;
  HWND hwnd = nullptr;
  std::string caption;  // the text last given to the control, as the form holds it
  bool captionSet = false;
  int width = -1;  // an auto-sized label's width in pixels for that text; -1 before it is measured
  COLORREF background = CLR_INVALID;
  HBRUSH brush = nullptr;  // a label's background
  std::uint64_t revision = ~std::uint64_t{0};
  std::uint64_t assignRevision = ~std::uint64_t{0};  // a memo's slots as last replaced whole
  std::vector<std::string> lines;                    // a memo's slots as last shown
  std::vector<int> lengths;                          // their lengths in UTF-16 units as shown
  std::unique_ptr<Bitmap> bitmap;                    // a picture's pixels at the window's DPI
  RECT shown{};                                      // a picture's place when last drawn
  bool visible = false;
};

struct Win32Backend::Window {
  explicit Window(TForm& owner);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Sync();
  void SyncMemo(Mirror& mirror, const TMemo& memo);
  void Paint();
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  Mirror* MirrorOf(HWND control);
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // The layout at the window's DPI: a length, and a control's place.
  int Scale(int length) const;
  RECT PlaceOf(const TControl& control) const;
  // Font, pictures and icons for the window's DPI; on a change of DPI, everything laid out anew.
  void MakeDpiResources();
  void ChangeDpi(int newDpi, const RECT& suggested);

  // Keyboard (Keyboard.cpp). Each screen has a button with the focus: after a change of the
  // controls that can take it, or when the focus is on none of them.
  void SettleFocus();
  // Whether the control takes Return and Space as a click: a push button of the form.
  bool IsButton(HWND control) const;

  TForm& form;
  HWND hwnd = nullptr;
  int dpi = 96;
  HFONT font = nullptr;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  std::vector<std::unique_ptr<Mirror>> mirrors;
  // Which controls could take the focus at the last SettleFocus.
  std::vector<bool> focusable;
};

// Return on a button of the form clicks it, as Space does (the dialog manager would send the
// default command of a dialog, which the form is not). Called for each message of the thread
// before the dialog manager's keyboard handling; true when the message was taken.
bool TakeReturnOnButton(const Win32Backend::Window& window, const MSG& message);

// One window per installer (OneWindow.cpp). True when this process may open the form's window:
// no other process of a program in this installer's folder has its window open. Otherwise that
// window is brought to the front (restored when minimised) and this process opens none. The
// claim lasts as long as the process.
bool ClaimTheInstallersWindow();
// Marks the window as the one a later start of the program brings to the front; Unmark takes the
// mark away before the window goes.
void MarkTheInstallersWindow(HWND window);
void UnmarkTheInstallersWindow(HWND window);

// A read-only memo leaves Tab, Return and Escape to the dialog manager, so that Tab moves on
// from it and never stays in the log; the arrow keys still scroll it.
void LetTabLeave(HWND memo);

}  // namespace ui
