// The form from the keyboard: a button has the focus on every screen, Return and Space press it,
// Tab goes through the controls in the form's tab order and never stays in the read-only log.
#include <string>

#include "platform/ui/win32/FormWindow.h"

namespace ui {
namespace {

bool CanTakeFocus(HWND control) {
  return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control) &&
         (GetWindowLongPtrW(control, GWL_STYLE) & WS_TABSTOP) != 0;
}

// The edit control's own procedure, which every memo's subclass passes its messages to.
WNDPROC editProcedure = nullptr;

LRESULT CALLBACK ReadOnlyMemoProcedure(HWND memo, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallWindowProcW(editProcedure, memo, message, wParam, lParam);
  // A multi-line edit control asks for every key, Tab included; read-only, it has no use for
  // Tab, Return or Escape.
  if (message == WM_GETDLGCODE) return result & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
  return result;
}

}  // namespace

bool Win32Backend::Window::IsButton(HWND control) const {
  for (const auto& mirror : mirrors)
    if (mirror->hwnd == control) return mirror->control->Kind == ControlKind::Button;
  return false;
}

// Called after every Sync. The focus stays where it is while the controls that can take it stay
// the same (the user may have tabbed into the log); when they change (a new screen, a run that
// ended), it goes to the first button that can take it unless it is on such a button already.
void Win32Backend::Window::SettleFocus() {
  std::vector<bool> now;
  now.reserve(mirrors.size());
  for (const auto& mirror : mirrors) now.push_back(CanTakeFocus(mirror->hwnd));
  const bool changed = now != focusable;
  focusable = std::move(now);
  // Only while the form is the active window: the focus follows the activation otherwise.
  if (GetActiveWindow() != hwnd) return;
  HWND focus = GetFocus();
  const bool inForm = focus != nullptr && IsChild(hwnd, focus) && CanTakeFocus(focus);
  if (inForm && (!changed || IsButton(focus))) return;
  HWND next = nullptr;
  for (const auto& mirror : mirrors) {
    if (mirror->control->Kind == ControlKind::Button && CanTakeFocus(mirror->hwnd)) {
      next = mirror->hwnd;
      break;
    }
  }
  if (next == nullptr && !inForm) next = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  if (next != nullptr && next != focus) SetFocus(next);
}

bool TakeReturnOnButton(const Win32Backend::Window& window, const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
  HWND focus = GetFocus();
  if (focus == nullptr || !IsChild(window.hwnd, focus) || !window.IsButton(focus)) return false;
  SendMessageW(focus, BM_CLICK, 0, 0);
  return true;
}

void LetTabLeave(HWND memo) {
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(memo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReadOnlyMemoProcedure)));
  if (editProcedure == nullptr) editProcedure = previous;
}

}  // namespace ui
