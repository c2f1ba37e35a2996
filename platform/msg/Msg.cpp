#include "platform/msg/Msg.h"

#include <chrono>
#include <utility>

namespace msg {

namespace {

std::uint32_t MonotonicMilliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Truncated to 32 bits on purpose: callers compare ticks with wrapping arithmetic.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

Hooks& Current() {
  static Hooks hooks;
  return hooks;
}

}  // namespace

void SetHooks(Hooks hooks) {
  Current() = std::move(hooks);
}

void ResetHooks() {
  Current() = Hooks{};
}

void PumpMessages(std::intptr_t notifyWindow) {
  if (Current().pumpMessages) Current().pumpMessages(notifyWindow);
}

std::uint32_t TickCount() {
  return Current().tickCount ? Current().tickCount() : MonotonicMilliseconds();
}

bool KeyDown(int virtualKey) {
  return Current().keyDown ? Current().keyDown(virtualKey) : false;
}

void SendCommand(std::intptr_t window, std::int32_t command, std::int16_t* value) {
  if (Current().sendCommand) Current().sendCommand(window, command, value);
}

}  // namespace msg
