// Drives the real window from inside its own message loop: steps run one after another from
// FLTK timeouts, and real input is sent through the X server with xdotool, so that events take
// the path a user's would.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Fl_Window;

namespace window_testing {

// Sends input through the X server (xdotool), waiting until the server has it.
void Run(const std::string& xdotoolArguments);
void ClickAt(Fl_Window& window, int x, int y);
void DoubleClickAt(Fl_Window& window, int x, int y);
void PressKey(const std::string& key);

// The top-level window whose title is this, once the X server shows it and it has been drawn;
// otherwise nullptr.
Fl_Window* FindWindow(const std::string& title);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Keeps a picture of the whole screen as NAME.png in the folder that VT2_SCREENS names (nothing
// when it is not set), for people to look at what the test saw.
void SaveScreenshot(const std::string& name);

// Runs the steps in order from the message loop, each after the loop has had time to settle;
// the last step must let the loop end (close the form or a box). Gives up after a while and
// hides every window, failing the test, so that a lost event cannot hang the run.
class Script {
 public:
  void Then(std::function<void()> step) { steps_.push_back({{}, std::move(step)}); }
  // A step that waits, tick after tick, until ready() holds (the loop has handled the input
  // sent before, a box has come up), then runs.
  void When(std::function<bool()> ready, std::function<void()> step) {
    steps_.push_back({std::move(ready), std::move(step)});
  }
  // Starts the steps; call before the code that runs the loop.
  void Start();
  bool Finished() const { return next_ == steps_.size(); }

 private:
  static void Tick(void* data);
  static void GiveUp(void* data);
  struct Step {
    std::function<bool()> ready;  // empty: ready at once
    std::function<void()> run;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
};

}  // namespace window_testing
