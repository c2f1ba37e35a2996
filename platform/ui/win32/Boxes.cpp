// The modal boxes of the window layer (message, confirmation, standard error) as dialogs of the
// program's own, and the file-open dialog as the common dialog. MessageBoxW would label its
// buttons in the language of the Windows installation; these read "&Ja", "&Nein" and "OK".
#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Windows.h"
#include "platform/ui/win32/Dpi.h"
#include "platform/ui/win32/WideText.h"
#include "platform/ui/win32/Win32Backend.h"

#include <commdlg.h>

namespace ui {
namespace {

enum class BoxIcon { None, Question, Error };

constexpr WORD kIconId = 10;
constexpr WORD kTextId = 11;
constexpr WORD kFirstButtonId = 100;  // above IDOK and IDCANCEL
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;

// Pixels of the box's layout at 96 DPI, scaled to the box's DPI.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kTextMaxWidth = 420;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;

// A dialog template in memory (Microsoft, "DLGTEMPLATE" and "DLGITEMTEMPLATE"): the header, then
// each item aligned to 4 bytes; classes given by their atoms, texts as zero-terminated UTF-16.
// The sizes are placeholders: the dialog lays itself out in pixels when it opens.
class DialogTemplate {
 public:
  DialogTemplate(const std::wstring& title, WORD items) {
    PutLong(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    PutLong(0);
    words_.push_back(items);
    for (int i = 0; i < 4; ++i) words_.push_back(0);  // x, y, cx, cy
    words_.push_back(0);                              // no menu
    words_.push_back(0);                              // the standard dialog class
    PutText(title);
    words_.push_back(8);  // point size of the dialog font
    PutText(L"MS Shell Dlg");
  }

  void AddItem(DWORD style, WORD windowClass, WORD id, const std::wstring& text) {
    if (words_.size() % 2 != 0) words_.push_back(0);
    PutLong(WS_CHILD | WS_VISIBLE | style);
    PutLong(0);
    for (int i = 0; i < 4; ++i) words_.push_back(0);
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(windowClass);
    PutText(text);
    words_.push_back(0);  // no creation data
  }

  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void PutLong(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void PutText(const std::wstring& text) {
    words_.insert(words_.end(), text.begin(), text.end());
    words_.push_back(0);
  }

  std::vector<WORD> words_;  // operator new aligns the start to at least 4 bytes
};

struct Box {
  BoxIcon icon = BoxIcon::None;
  std::wstring text;
  int buttons = 0;
};

void Place(HWND dialog, int id, int x, int y, int width, int height) {
  SetWindowPos(GetDlgItem(dialog, id), nullptr, x, y, width, height, SWP_NOZORDER);
}

// Lays the box out for its text: the icon at the left, the text beside it, the buttons centred
// below; then centres it over its owner (or the screen). A word wider than the text's room (a
// long path) is broken, as the text control breaks it (SS_EDITCONTROL).
void Layout(HWND dialog, const Box& box) {
  const int dpi = win32::DpiOf(dialog);
  const auto scaled = [dpi](int length) { return win32::Scaled(length, dpi); };
  const int margin = scaled(kMargin), iconSize = scaled(kIconSize);
  const int buttonWidth = scaled(kButtonWidth), buttonHeight = scaled(kButtonHeight);
  const int buttonGap = scaled(kButtonGap);
  HDC dc = GetDC(dialog);
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
  RECT text{0, 0, scaled(kTextMaxWidth), 0};
  DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &text,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, previous);
  ReleaseDC(dialog, dc);

  const int textLeft = margin + (box.icon == BoxIcon::None ? 0 : iconSize + margin);
  const int textHeight = std::max<int>(text.bottom, box.icon == BoxIcon::None ? 0 : iconSize);
  const int textTop = margin + (textHeight - text.bottom) / 2;
  const int buttonsWidth = box.buttons * (buttonWidth + buttonGap) - buttonGap;
  const int width = std::max(
      {textLeft + static_cast<int>(text.right) + margin, buttonsWidth + 2 * margin, scaled(160)});
  const int buttonsTop = margin + textHeight + margin;
  const int height = buttonsTop + buttonHeight + margin;

  if (box.icon != BoxIcon::None) Place(dialog, kIconId, margin, margin, iconSize, iconSize);
  Place(dialog, kTextId, textLeft, textTop, text.right, text.bottom);
  for (int i = 0; i < box.buttons; ++i) {
    Place(dialog, kFirstButtonId + i, (width - buttonsWidth) / 2 + i * (buttonWidth + buttonGap),
          buttonsTop, buttonWidth, buttonHeight);
  }

  const RECT frame = win32::FrameFor(
      RECT{0, 0, width, height}, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)),
      static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)), dpi);
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  RECT area{};
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner == nullptr || !GetWindowRect(owner, &area)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - frameWidth) / 2,
               area.top + (area.bottom - area.top - frameHeight) / 2, frameWidth, frameHeight,
               SWP_NOZORDER);
}

INT_PTR CALLBACK BoxProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto& box = *reinterpret_cast<const Box*>(lParam);
      Layout(dialog, box);
      if (box.icon != BoxIcon::None) {
        const HICON icon = LoadIconW(nullptr, box.icon == BoxIcon::Error
                                                  ? reinterpret_cast<LPCWSTR>(IDI_ERROR)
                                                  : reinterpret_cast<LPCWSTR>(IDI_QUESTION));
        SendDlgItemMessageW(dialog, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      }
      SetFocus(GetDlgItem(dialog, kFirstButtonId));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      // Return presses the default (first) button; Escape and the close box send IDCANCEL.
      const int id = LOWORD(wParam);
      if (id == IDCANCEL) EndDialog(dialog, -1);
      if (id >= kFirstButtonId) EndDialog(dialog, id - kFirstButtonId);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Shows a modal box with the text, an icon and buttons (the first is the default) and waits
// until it is closed. Returns the index of the button pressed, or -1 for Escape or the close
// box.
int RunBox(void* owner, const std::string& title, const std::string& text, BoxIcon icon,
           const std::vector<std::wstring>& buttons) {
  Box box;
  box.icon = icon;
  box.text = win32::DisplayText(text);
  box.buttons = static_cast<int>(buttons.size());
  DialogTemplate dialog(win32::DisplayText(title),
                        static_cast<WORD>(buttons.size() + (icon == BoxIcon::None ? 1 : 2)));
  if (icon != BoxIcon::None) dialog.AddItem(SS_ICON, kStaticClass, kIconId, L"");
  dialog.AddItem(SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kStaticClass, kTextId, box.text);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const DWORD style = WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    dialog.AddItem(style, kButtonClass, static_cast<WORD>(kFirstButtonId + i), buttons[i]);
  }
  if (icon != BoxIcon::None) MessageBeep(icon == BoxIcon::Error ? MB_ICONHAND : MB_ICONQUESTION);
  return static_cast<int>(DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(),
                                                  static_cast<HWND>(owner), &BoxProcedure,
                                                  reinterpret_cast<LPARAM>(&box)));
}

// "description|pattern|description|pattern..." as the common dialog takes it: each piece
// followed by a zero, the list ended by another.
std::wstring FilterList(const std::string& filter) {
  std::wstring list = plat::win32::Wide(filter);
  std::replace(list.begin(), list.end(), L'|', L'\0');
  if (!list.empty()) list += L'\0';
  list += L'\0';
  return list;
}

}  // namespace

void Win32Backend::ShowMessage(const std::string& title, const std::string& text) {
  RunBox(OwnerWindow(), title, text, BoxIcon::None, {L"OK"});
}

bool Win32Backend::Confirm(const std::string& title, const std::string& text) {
  return RunBox(OwnerWindow(), title, text, BoxIcon::Question, {L"&Ja", L"&Nein"}) == 0;
}

void Win32Backend::ShowError(const std::string& title, const std::string& text) {
  RunBox(OwnerWindow(), title, text, BoxIcon::Error, {L"OK"});
}

bool Win32Backend::ExecuteOpenDialog(TOpenDialog& dialog) {
  const std::wstring filter = FilterList(dialog.Filter);
  const std::wstring title = plat::win32::Wide(dialog.Title.empty() ? "\xD6"
                                                                      "ffnen"
                                                                    : dialog.Title);
  // Without a remembered name or a start folder the dialog starts in the current folder, as
  // the program's other dialogs do.
  const std::wstring folder = plat::win32::Wide(
      !dialog.InitialDir.empty() || !dialog.FileName.empty() ? dialog.InitialDir
                                                             : plat::CurrentFolder());
  // Room for the longest path Windows names, so that a path too long for the installation comes
  // back whole and its check can say so.
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring remembered = plat::win32::Wide(dialog.FileName);
  std::copy_n(remembered.begin(), std::min(remembered.size(), name.size() - 1), name.begin());

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = static_cast<HWND>(OwnerWindow());
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = name.data();
  request.nMaxFile = static_cast<DWORD>(name.size());
  request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  request.lpstrTitle = title.c_str();
  // The chosen file must exist, and the dialog leaves the current folder alone.
  request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                  (dialog.HideReadOnly ? OFN_HIDEREADONLY : 0);
  if (!GetOpenFileNameW(&request)) return false;
  dialog.FileName = plat::win32::Narrow(name.data());
  return true;
}

}  // namespace ui
