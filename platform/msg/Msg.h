// The message services the engine uses while it works: pumping the thread's pending window
// messages, the tick count, the asynchronous key state and sending a command to a window.
// The program wires these to the window toolkit at start-up; the defaults pump nothing and
// report no key down, and tests replace them.
#pragma once

#include <cstdint>
#include <functional>

namespace msg {

inline constexpr int kVkEscape = 27;

struct Hooks {
  // Dispatches every pending message of the thread. Given the notify window, whose dialog
  // handler may take messages first (0 = none).
  std::function<void(std::intptr_t notifyWindow)> pumpMessages;
  // Milliseconds, 32-bit, wrapping.
  std::function<std::uint32_t()> tickCount;
  // True while the key with this virtual-key code is down.
  std::function<bool(int virtualKey)> keyDown;
  // Sends a command message synchronously to a window; the receiver may change *value.
  std::function<void(std::intptr_t window, std::int32_t command, std::int16_t* value)> sendCommand;
};

// The hooks in force. Unset members fall back to the defaults.
void SetHooks(Hooks hooks);
void ResetHooks();

void PumpMessages(std::intptr_t notifyWindow);
std::uint32_t TickCount();
bool KeyDown(int virtualKey);
void SendCommand(std::intptr_t window, std::int32_t command, std::int16_t* value);

}  // namespace msg
