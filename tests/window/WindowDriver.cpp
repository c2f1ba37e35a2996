#include "tests/window/WindowDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

// X11's headers, pulled in by FLTK, define None as a macro; the window layer uses the name.
#ifdef None
#undef None
#endif

namespace window_testing {

void Run(const std::string& xdotoolArguments) {
  Fl::flush();
  const std::string command = "xdotool " + xdotoolArguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

namespace {

void ClickAt(Fl_Window& window, int x, int y, const char* click) {
  // "--sync" waits until the pointer has moved, which it never does when it already is there.
  int pointerX = 0, pointerY = 0;
  Fl::get_mouse(pointerX, pointerY);
  const bool there = pointerX == window.x_root() + x && pointerY == window.y_root() + y;
  Run(std::string("mousemove ") + (there ? "" : "--sync ") + "--window " +
      std::to_string(fl_xid(&window)) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
      click);
}

}  // namespace

void ClickAt(Fl_Window& window, int x, int y) {
  ClickAt(window, x, y, "click 1");
}

void DoubleClickAt(Fl_Window& window, int x, int y) {
  ClickAt(window, x, y, "click --repeat 2 --delay 60 1");
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* previous = std::getenv(name)) previous_ = previous;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (previous_)
    setenv(name_.c_str(), previous_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void PressKey(const std::string& key) {
  Run("key " + key);
}

Fl_Window* FindWindow(const std::string& title) {
  // A window counts once the server shows it and it has been drawn: a click that arrives
  // earlier goes nowhere, and a list not yet drawn knows no line under the pointer. A loaded
  // machine makes both likely.
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
    if (!w->label() || title != w->label()) continue;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(fl_display, fl_xid(w), &attributes) == 0 ||
        attributes.map_state != IsViewable)
      return nullptr;
    w->wait_for_expose();
    Fl::flush();
    return w;
  }
  return nullptr;
}

void SaveScreenshot(const std::string& name) {
  const char* folder = std::getenv("VT2_SCREENS");
  if (folder == nullptr) return;
  Fl::flush();
  const std::string command = std::string("mkdir -p '") + folder + "' && import -window root '" +
                              folder + "/" + name + ".png'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

namespace {
constexpr double kStepDelay = 0.25;
constexpr double kGiveUpAfter = 20.0;
}  // namespace

void Script::Start() {
  Fl::add_timeout(kStepDelay, &Script::Tick, this);
  Fl::add_timeout(kGiveUpAfter, &Script::GiveUp, this);
}

void Script::Tick(void* data) {
  auto* script = static_cast<Script*>(data);
  if (script->Finished()) return;
  if (const auto& ready = script->steps_[script->next_].ready; ready && !ready()) {
    Fl::add_timeout(kStepDelay, &Script::Tick, script);
    return;
  }
  // A step may open a modal box whose loop runs further ticks; take the step off first.
  auto step = script->steps_[script->next_++].run;
  if (!script->Finished()) Fl::add_timeout(kStepDelay, &Script::Tick, script);
  step();
  if (script->Finished()) Fl::remove_timeout(&Script::GiveUp, script);
}

void Script::GiveUp(void* data) {
  auto* script = static_cast<Script*>(data);
  ADD_FAILURE() << "the window script stopped at step " << script->next_;
  script->next_ = script->steps_.size();
  while (Fl_Window* w = Fl::first_window()) w->hide();
}

}  // namespace window_testing
