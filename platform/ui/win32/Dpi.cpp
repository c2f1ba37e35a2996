#include "platform/ui/win32/Dpi.h"

namespace ui::win32 {
namespace {

// user32's DPI calls, looked up when they are first needed: a program that imported them would
// not start before Windows 10.
struct DpiCalls {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  using GetSystemMetricsForDpiCall = int(WINAPI*)(int, UINT);
  using SetProcessDpiAwarenessContextCall = BOOL(WINAPI*)(HANDLE);
  using SetProcessDPIAwareCall = BOOL(WINAPI*)();

  GetDpiForWindowCall getDpiForWindow = nullptr;
  AdjustWindowRectExForDpiCall adjustWindowRectExForDpi = nullptr;
  GetSystemMetricsForDpiCall getSystemMetricsForDpi = nullptr;
  SetProcessDpiAwarenessContextCall setProcessDpiAwarenessContext = nullptr;
  SetProcessDPIAwareCall setProcessDpiAware = nullptr;

  DpiCalls() {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    Find(user32, "GetDpiForWindow", getDpiForWindow);
    Find(user32, "AdjustWindowRectExForDpi", adjustWindowRectExForDpi);
    Find(user32, "GetSystemMetricsForDpi", getSystemMetricsForDpi);
    Find(user32, "SetProcessDpiAwarenessContext", setProcessDpiAwarenessContext);
    Find(user32, "SetProcessDPIAware", setProcessDpiAware);
  }

  template <typename Call>
  static void Find(HMODULE module, const char* name, Call& call) {
    call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

const DpiCalls& Calls() {
  static const DpiCalls calls;
  return calls;
}

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE (WinUser.h).
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));

}  // namespace

int DpiOf(HWND window) {
  if (Calls().getDpiForWindow != nullptr && window != nullptr) {
    if (const UINT dpi = Calls().getDpiForWindow(window)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kLayoutDpi;
}

RECT FrameFor(RECT client, DWORD style, DWORD exStyle, int dpi) {
  if (Calls().adjustWindowRectExForDpi != nullptr)
    Calls().adjustWindowRectExForDpi(&client, style, FALSE, exStyle, static_cast<UINT>(dpi));
  else
    AdjustWindowRectEx(&client, style, FALSE, exStyle);
  return client;
}

int MetricFor(int index, int dpi) {
  if (Calls().getSystemMetricsForDpi != nullptr)
    return Calls().getSystemMetricsForDpi(index, static_cast<UINT>(dpi));
  return GetSystemMetrics(index);  // every window has the system's DPI there
}

void BecomeDpiAware() {
  const DpiCalls& calls = Calls();
  if (calls.setProcessDpiAwarenessContext != nullptr &&
      (calls.setProcessDpiAwarenessContext(kPerMonitorAwareV2) ||
       calls.setProcessDpiAwarenessContext(kPerMonitorAware)))
    return;
  if (calls.setProcessDpiAware != nullptr) calls.setProcessDpiAware();
}

}  // namespace ui::win32
