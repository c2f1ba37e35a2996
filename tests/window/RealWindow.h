// The installer's form on the real window, in an installer folder of its own, and a way to find
// the FLTK widget of a control. Brings the FLTK headers the window tests use, with the macros of
// X11's headers that clash with the form's names taken away.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/vt2qor.h"
#include "platform/ui/fltk/FltkBackend.h"
#include "platform/ui/fltk/MemoView.h"
#include "tests/support/TempDir.h"
#include "tests/window/WindowDriver.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

// X11's headers, pulled in by FLTK, define None and Button1 to Button5 as macros; the window
// layer and the form use those names.
#undef None
#undef Button1
#undef Button2
#undef Button3
#undef Button4
#undef Button5

namespace window_testing {

inline constexpr const char* kCaption = "Veltragon 2 Qorvane";

struct RealWindow {
  // The form's runs change the process's current folder; the test ends where it began.
  ~RealWindow() { std::filesystem::current_path(startFolder); }

  std::filesystem::path startFolder = std::filesystem::current_path();
  testing_support::TempDir installer;
  ui::FltkBackend backend;
  std::unique_ptr<app::TForm1> form =
      std::make_unique<app::TForm1>(backend, installer.str() + "\\vt2_qor");

  Fl_Window& Main() {
    Fl_Window* window = FindWindow(kCaption);
    EXPECT_NE(window, nullptr);
    return *window;
  }
  void ClickControl(const ui::TControl& control) {
    ClickAt(Main(), control.Left + control.Width / 2, control.Top + control.Height / 2);
  }
  // Whether the control's widget is on the screen: the handler that showed it has run.
  bool Shown(const ui::TControl& control);
};

// The widget drawn for a control: the child at the control's place.
inline Fl_Widget* WidgetAt(Fl_Window& window, const ui::TControl& control) {
  for (int i = 0; i < window.children(); ++i) {
    Fl_Widget* child = window.child(i);
    if (child->x() == control.Left && child->y() == control.Top && child->h() == control.Height)
      return child;
  }
  return nullptr;
}

inline bool RealWindow::Shown(const ui::TControl& control) {
  Fl_Window* window = FindWindow(kCaption);
  Fl_Widget* widget = window ? WidgetAt(*window, control) : nullptr;
  return widget != nullptr && widget->visible();
}

}  // namespace window_testing
