// The form as a window of the Windows API: one native control per control of the form, kept in
// step with it; the picture drawn by the window itself below every control; the layout scaled to
// the monitor's DPI; the message loop.
#include "platform/ui/win32/FormWindow.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Windows.h"
#include "platform/ui/Artwork.h"
#include "platform/ui/Layout.h"
#include "platform/ui/TextFitting.h"
#include "platform/ui/win32/Dpi.h"
#include "platform/ui/win32/WideText.h"

namespace ui {

// A picture as a device-independent bitmap: rows top-down, B G R, each row padded to 4 bytes.
struct Bitmap {
  BITMAPINFO info{};
  std::vector<std::uint8_t> bits;

  explicit Bitmap(const TPicture& picture) {
    const int stride = (picture.Width * 3 + 3) & ~3;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.Width;
    info.bmiHeader.biHeight = -picture.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    bits.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(picture.Height), 0);
    for (int y = 0; y < picture.Height; ++y) {
      for (int x = 0; x < picture.Width; ++x) {
        const std::size_t from = (static_cast<std::size_t>(y) * picture.Width + x) * 3;
        const std::size_t to = static_cast<std::size_t>(y) * stride + x * 3;
        bits[to] = picture.Rgb[from + 2];
        bits[to + 1] = picture.Rgb[from + 1];
        bits[to + 2] = picture.Rgb[from];
      }
    }
  }
  int Width() const { return info.bmiHeader.biWidth; }
  int Height() const { return -info.bmiHeader.biHeight; }
};

Mirror::~Mirror() {
  if (brush != nullptr) DeleteObject(brush);
}

namespace {

// Control IDs start above IDOK and IDCANCEL, which the dialog manager sends for Return and
// Escape.
constexpr int kFirstControlId = 100;

COLORREF ToColorRef(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The window's icon from the artwork's pixels (the same picture as the program file's icon).
HICON MakeIcon(const TPicture& picture) {
  if (picture.Rgb.empty()) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = picture.Width;
  header.bV5Height = -picture.Height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < picture.Rgb.size() / 3; ++i) {
    pixels[i * 4] = picture.Rgb[i * 3 + 2];
    pixels[i * 4 + 1] = picture.Rgb[i * 3 + 1];
    pixels[i * 4 + 2] = picture.Rgb[i * 3];
    pixels[i * 4 + 3] = 0xFF;
  }
  HBITMAP mask = CreateBitmap(picture.Width, picture.Height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace

namespace {

void RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32Backend::Window::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kFormWindowClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

// Children are visited by Tab in the order they are made: the controls that are no tab stops
// first, then the tab stops in their order. A picture has no window of its own.
std::vector<TControl*> CreationOrder(const TForm& form) {
  std::vector<TControl*> order(form.Controls().begin(), form.Controls().end());
  std::stable_sort(order.begin(), order.end(), [](const TControl* a, const TControl* b) {
    auto rank = [](const TControl* c) {
      if (c->Kind == ControlKind::Image) return -2;
      return c->TabOrder < 0 ? -1 : c->TabOrder;
    };
    return rank(a) < rank(b);
  });
  return order;
}

HWND CreateControl(HWND parent, const TControl& control, int id) {
  const wchar_t* windowClass = L"BUTTON";
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  switch (control.Kind) {
    case ControlKind::Button:
      // BS_NOTIFY: the button tells when it gains and loses the focus (Keyboard.cpp).
      style |= BS_PUSHBUTTON | BS_NOTIFY;
      break;
    case ControlKind::Label:
      // A label may show a folder name chosen by the user: '&' is drawn as it is.
      windowClass = L"STATIC";
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case ControlKind::Memo: {
      const auto& memo = static_cast<const TMemo&>(control);
      windowClass = L"EDIT";
      exStyle = WS_EX_CLIENTEDGE;
      style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
      if (memo.ReadOnly) style |= ES_READONLY;
      // An edit control wraps its lines only without a horizontal scroll bar; a wrapped memo
      // keeps the vertical one.
      if (memo.ScrollBars == TScrollStyle::Both) style |= WS_VSCROLL;
      if (!memo.WordWrap)
        style |= ES_AUTOHSCROLL | (memo.ScrollBars == TScrollStyle::Both ? WS_HSCROLL : 0);
      break;
    }
    case ControlKind::Image:
      return nullptr;
  }
  if (control.TabOrder >= 0) style |= WS_TABSTOP;
  // Placed by the first Sync, at the window's DPI.
  return CreateWindowExW(exStyle, windowClass, L"", style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

// The window's style: a small caption with a close box only, not resizable; a taskbar button of
// its own, which a tool window otherwise lacks.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
DWORD FormExStyle(const TForm& form) {
  return (form.BorderStyle == TBorderStyle::ToolWindow ? WS_EX_TOOLWINDOW : 0) | WS_EX_APPWINDOW;
}

// The frame's size for the form's client area at the DPI.
SIZE FrameSize(const TForm& form, int dpi) {
  const RECT frame = win32::FrameFor(
      RECT{0, 0, win32::Scaled(form.ClientWidth, dpi), win32::Scaled(form.ClientHeight, dpi)},
      kFormStyle, FormExStyle(form), dpi);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// Gives the control the caption when it changed; true when it did.
bool SyncCaption(Mirror& mirror, const std::string& caption) {
  if (mirror.captionSet && caption == mirror.caption) return false;
  mirror.caption = caption;
  mirror.captionSet = true;
  SetWindowTextW(mirror.hwnd, win32::DisplayText(caption).c_str());
  return true;
}

int TextWidth(HWND control, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(control);
  const HGDIOBJ previous = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return size.cx;
}

}  // namespace

Win32Backend::Window::Window(TForm& owner) : form(owner) {
  RegisterFormClass();
  // Made at the layout's size, then sized for the DPI of the monitor it opened on.
  const SIZE layoutFrame = FrameSize(form, win32::kLayoutDpi);
  hwnd =
      CreateWindowExW(FormExStyle(form), kFormWindowClass, win32::DisplayText(form.Caption).c_str(),
                      kFormStyle, form.Left, form.Top, layoutFrame.cx, layoutFrame.cy, nullptr,
                      nullptr, GetModuleHandleW(nullptr), this);
  dpi = win32::DpiOf(hwnd);
  if (dpi != win32::kLayoutDpi) {
    // At the same place relative to the monitor, but never reaching past its work area.
    const SIZE frame = FrameSize(form, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const int left =
        std::max<int>(work.left, std::min<int>(Scale(form.Left), work.right - frame.cx));
    const int top = std::max<int>(work.top, std::min<int>(Scale(form.Top), work.bottom - frame.cy));
    SetWindowPos(hwnd, nullptr, left, top, frame.cx, frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  int id = kFirstControlId;
  for (TControl* control : CreationOrder(form)) {
    auto mirror = std::make_unique<Mirror>();
    mirror->control = control;
    if (control->Kind != ControlKind::Image) {
      mirror->hwnd = CreateControl(hwnd, *control, id);
      // The log holds more than an edit control's default limit of about 32,000 characters.
      if (control->Kind == ControlKind::Memo) {
        SendMessageW(mirror->hwnd, EM_SETLIMITTEXT, 0, 0);
        if (static_cast<const TMemo&>(*control).ReadOnly) LetTabLeave(mirror->hwnd);
      }
    }
    ++id;
    mirrors.push_back(std::move(mirror));
  }
  MakeDpiResources();
  Sync();
}

Win32Backend::Window::~Window() {
  if (hwnd != nullptr) {
    UnmarkTheInstallersWindow(hwnd);
    DestroyWindow(hwnd);
  }
  if (font != nullptr) DeleteObject(font);
  if (bigIcon != nullptr) DestroyIcon(bigIcon);
  if (smallIcon != nullptr) DestroyIcon(smallIcon);
}

int Win32Backend::Window::Scale(int length) const {
  return win32::Scaled(length, dpi);
}

RECT Win32Backend::Window::PlaceOf(const TControl& control) const {
  return RECT{Scale(control.Left), Scale(control.Top), Scale(control.Left + control.Width),
              Scale(control.Top + control.Height)};
}

// The pictures are computed at the DPI's size (sharp, not stretched), the font is made at its
// pixel height, the icons at the sizes the system asks for at that DPI.
void Win32Backend::Window::MakeDpiResources() {
  const double scale = static_cast<double>(dpi) / win32::kLayoutDpi;
  HFONT previousFont = font;
  font = CreateFontW(-Scale(form.FontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, plat::win32::Wide(form.FontName).c_str());
  for (auto& mirror : mirrors) {
    const TControl& control = *mirror->control;
    if (control.Kind == ControlKind::Image) {
      const auto& picture = static_cast<const TImage&>(control);
      const TPicture pixels =
          picture.Picture != Artwork::None ? RenderArtwork(picture.Picture, scale) : picture.Pixels;
      mirror->bitmap = pixels.Rgb.empty() ? nullptr : std::make_unique<Bitmap>(pixels);
      mirror->shown = RECT{};  // drawn anew
    } else {
      SendMessageW(mirror->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
      mirror->width = -1;  // an auto-sized label is measured anew
      mirror->captionSet = false;
    }
  }
  if (previousFont != nullptr) DeleteObject(previousFont);
  if (form.Icon != Artwork::None) {
    for (auto [which, metric, icon] : {std::tuple{ICON_BIG, SM_CXICON, &bigIcon},
                                       std::tuple{ICON_SMALL, SM_CXSMICON, &smallIcon}}) {
      const int size = win32::MetricFor(metric, dpi);
      HICON made = MakeIcon(RenderArtwork(form.Icon, static_cast<double>(size) / kIconSize));
      SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(made));
      if (*icon != nullptr) DestroyIcon(*icon);
      *icon = made;
    }
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

void Win32Backend::Window::ChangeDpi(int newDpi, const RECT& suggested) {
  dpi = newDpi;
  SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  MakeDpiResources();
  Sync();
}

// Brings each control in line with the form, touching only what changed: the engine calls this
// at every message pump while it extracts, so an unchanged window costs nothing.
void Win32Backend::Window::Sync() {
  for (auto& mirror : mirrors) {
    TControl& control = *mirror->control;
    if (control.Kind == ControlKind::Image) {
      const RECT place = PlaceOf(control);
      if (control.Visible != mirror->visible || !EqualRect(&place, &mirror->shown)) {
        InvalidateRect(hwnd, &mirror->shown, TRUE);
        InvalidateRect(hwnd, &place, TRUE);
        mirror->shown = place;
        mirror->visible = control.Visible;
      }
      continue;
    }
    HWND child = mirror->hwnd;
    const RECT place = PlaceOf(control);
    int width = place.right - place.left;
    if (control.Kind == ControlKind::Button) {
      SyncCaption(*mirror, static_cast<TButton&>(control).Caption);
    } else if (control.Kind == ControlKind::Label) {
      auto& label = static_cast<TLabel&>(control);
      const COLORREF background = ToColorRef(label.Color);
      if (background != mirror->background) {
        if (mirror->brush != nullptr) DeleteObject(mirror->brush);
        mirror->brush = CreateSolidBrush(background);
        mirror->background = background;
        InvalidateRect(child, nullptr, TRUE);
      }
      // A text wider than the label's room is shortened as a path (the label shows a folder).
      if (!mirror->captionSet || label.Caption != mirror->caption) {
        mirror->caption = label.Caption;
        mirror->captionSet = true;
        const int room = Scale(label.AutoSize ? AutoSizedLabelRoom(form, label) : label.Width);
        const auto measure = [&](std::string_view part) {
          return TextWidth(child, font, win32::DisplayText(plat::Utf8ToPathText(part)));
        };
        const std::wstring shown = win32::DisplayText(
            plat::Utf8ToPathText(ShortenPath(plat::Cp1252ToUtf8(label.Caption), room, measure)));
        SetWindowTextW(child, shown.c_str());
        mirror->width = TextWidth(child, font, shown);
      }
      if (label.AutoSize) width = mirror->width;
    } else if (control.Kind == ControlKind::Memo) {
      SyncMemo(*mirror, static_cast<TMemo&>(control));
    }
    RECT now{};
    GetWindowRect(child, &now);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&now), 2);
    const int height = place.bottom - place.top;
    if (now.left != place.left || now.top != place.top || now.right - now.left != width ||
        now.bottom - now.top != height) {
      MoveWindow(child, place.left, place.top, width, height, TRUE);
    }
    if (control.Enabled != (IsWindowEnabled(child) != FALSE)) EnableWindow(child, control.Enabled);
    const bool shown = (GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != control.Visible) ShowWindow(child, control.Visible ? SW_SHOWNA : SW_HIDE);
  }
  SettleFocus();
}

namespace {

// A memo's text in the edit control: slots joined by CR LF.
void ShowAllLines(Mirror& mirror, const TStrings& lines) {
  const int count = lines.Count();
  std::wstring text;
  mirror.lines.clear();
  mirror.lengths.clear();
  for (int i = 0; i < count; ++i) {
    const std::wstring line = win32::DisplayText(lines[i]);
    mirror.lines.push_back(lines[i]);
    mirror.lengths.push_back(static_cast<int>(line.size()));
    text += line;
    if (i + 1 < count) text += L"\r\n";
  }
  SetWindowTextW(mirror.hwnd, text.c_str());
}

// Where a slot starts in the edit control's text: after the slots before it and their CR LF
// breaks (the control's own line numbers count wrapped rows, not slots).
int SlotStart(const Mirror& mirror, int slot) {
  int start = 0;
  for (int i = 0; i < slot; ++i) start += mirror.lengths[static_cast<std::size_t>(i)] + 2;
  return start;
}

// Brings a slot wholly into view where it fits, else its start.
void ScrollToSlot(const Mirror& mirror, int slot) {
  const int start = SlotStart(mirror, slot);
  const int end = start + mirror.lengths[static_cast<std::size_t>(slot)];
  SendMessageW(mirror.hwnd, EM_SETSEL, end, end);
  SendMessageW(mirror.hwnd, EM_SCROLLCARET, 0, 0);
  SendMessageW(mirror.hwnd, EM_SETSEL, start, start);
  SendMessageW(mirror.hwnd, EM_SCROLLCARET, 0, 0);
}

}  // namespace

// Replaces only the slots that changed and adds the new ones at the end, so that the view stays
// where the user left it, and brings the last changed slot into view: the log grows downwards
// while a run works. Slots replaced whole (Assign), or more than a few changed at once, are shown
// in one step: the edit control lays out its whole text again at every replacement, which over
// a long log takes seconds for a thousand of them.
void Win32Backend::Window::SyncMemo(Mirror& mirror, const TMemo& memo) {
  constexpr std::size_t kFewChanges = 32;
  const TStrings& lines = memo.Lines;
  if (lines.Revision() == mirror.revision) return;
  mirror.revision = lines.Revision();
  const bool assigned = lines.AssignRevision() != mirror.assignRevision;
  mirror.assignRevision = lines.AssignRevision();
  const int count = lines.Count();
  const int shown = static_cast<int>(mirror.lines.size());
  std::vector<int> changed;
  if (!assigned && count >= shown) {
    for (int i = 0; i < shown; ++i)
      if (mirror.lines[static_cast<std::size_t>(i)] != lines[i]) changed.push_back(i);
  }
  const int last = count > shown ? count - 1 : (changed.empty() ? -1 : changed.back());
  if (assigned || count < shown || changed.size() > kFewChanges) {
    ShowAllLines(mirror, lines);
    if (!assigned && last >= 0) ScrollToSlot(mirror, last);
    return;
  }
  for (const int i : changed) {
    const auto slot = static_cast<std::size_t>(i);
    const std::wstring line = win32::DisplayText(lines[i]);
    const int start = SlotStart(mirror, i);
    SendMessageW(mirror.hwnd, EM_SETSEL, start, start + mirror.lengths[slot]);
    SendMessageW(mirror.hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    mirror.lines[slot] = lines[i];
    mirror.lengths[slot] = static_cast<int>(line.size());
  }
  if (count > shown) {
    std::wstring added;
    for (int i = shown; i < count; ++i) {
      const std::wstring line = win32::DisplayText(lines[i]);
      if (i > 0) added += L"\r\n";
      added += line;
      mirror.lines.push_back(lines[i]);
      mirror.lengths.push_back(static_cast<int>(line.size()));
    }
    const int end = GetWindowTextLengthW(mirror.hwnd);
    SendMessageW(mirror.hwnd, EM_SETSEL, end, end);
    SendMessageW(mirror.hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
  }
  if (last >= 0) ScrollToSlot(mirror, last);
}

void Win32Backend::Window::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  for (const auto& mirror : mirrors) {
    const TControl& control = *mirror->control;
    if (control.Kind != ControlKind::Image || !control.Visible || !mirror->bitmap) continue;
    const Bitmap& bitmap = *mirror->bitmap;
    const RECT place = PlaceOf(control);
    const int width = std::min<int>(place.right - place.left, bitmap.Width());
    const int height = std::min<int>(place.bottom - place.top, bitmap.Height());
    SetDIBitsToDevice(dc, place.left, place.top, width, height, 0, 0, 0,
                      static_cast<UINT>(bitmap.Height()), bitmap.bits.data(), &bitmap.info,
                      DIB_RGB_COLORS);
  }
  EndPaint(hwnd, &paint);
}

Mirror* Win32Backend::Window::MirrorOf(HWND control) {
  for (auto& mirror : mirrors) {
    if (mirror->hwnd == control) return mirror.get();
  }
  return nullptr;
}

LRESULT Win32Backend::Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int index = LOWORD(wParam) - kFirstControlId;
      // The button with the focus is the default one, drawn so, as in a dialog.
      if (HIWORD(wParam) == BN_SETFOCUS || HIWORD(wParam) == BN_KILLFOCUS) {
        const auto style = HIWORD(wParam) == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        SendMessageW(reinterpret_cast<HWND>(lParam), BM_SETSTYLE, style | BS_NOTIFY, TRUE);
        return 0;
      }
      if (HIWORD(wParam) == BN_CLICKED && index >= 0 && index < static_cast<int>(mirrors.size())) {
        TControl& control = *mirrors[static_cast<std::size_t>(index)]->control;
        if (control.Kind == ControlKind::Button && control.Visible && control.Enabled) {
          form.Click(control);
        }
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      // Labels in their own colour; memos, also read-only or disabled ones, on the window
      // colour as text boxes are, a disabled one with grey text.
      Mirror* mirror = MirrorOf(reinterpret_cast<HWND>(lParam));
      auto* dc = reinterpret_cast<HDC>(wParam);
      if (mirror != nullptr && mirror->control->Kind == ControlKind::Label && mirror->brush) {
        SetBkColor(dc, mirror->background);
        SetTextColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(mirror->brush);
      }
      if (mirror != nullptr && mirror->control->Kind == ControlKind::Memo) {
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(mirror->control->Enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd, &client);
      HBRUSH brush = CreateSolidBrush(ToColorRef(form.Color));
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_DPICHANGED:
      ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_SETFOCUS:
      // The form's own window never keeps the focus: a control of the screen takes it.
      focusable.clear();
      SettleFocus();
      return 0;
    case WM_CLOSE:
      form.Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32Backend::Window::Procedure(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* window = static_cast<Window*>(create->lpCreateParams);
    window->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return window->Handle(message, wParam, lParam);
}

namespace {

// One message of the thread: keyboard navigation between the form's controls (Tab, the
// buttons' Space and Return) first, then the message's own window.
void Dispatch(const Win32Backend::Window* form, MSG& message) {
  if (form != nullptr &&
      (TakeReturnOnButton(*form, message) || IsDialogMessageW(form->hwnd, &message)))
    return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

Win32Backend::Win32Backend() = default;
Win32Backend::~Win32Backend() = default;

void* Win32Backend::OwnerWindow() const {
  return window_ ? window_->hwnd : nullptr;
}

void Win32Backend::Run(TForm& form) {
  if (!ClaimTheInstallersWindow()) return;
  win32::BecomeDpiAware();
  window_ = std::make_unique<Window>(form);
  MarkTheInstallersWindow(window_->hwnd);
  ShowWindow(window_->hwnd, SW_SHOWNORMAL);
  UpdateWindow(window_->hwnd);
  window_->Sync();
  form.Activate();
  MSG message{};
  while (!form.Closed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    Dispatch(window_.get(), message);
  }
  window_.reset();
}

void Win32Backend::Close(TForm&) {
  // The loop ends once the message it waits for is handled; the window goes with it.
  if (!window_) return;
  ShowWindow(window_->hwnd, SW_HIDE);
  PostMessageW(window_->hwnd, WM_NULL, 0, 0);
}

void Win32Backend::PumpMessages() {
  if (window_) window_->Sync();
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Left for the loop that waits for it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(window_.get(), message);
  }
}

bool Win32Backend::KeyDown(int virtualKey) {
  return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

void Win32Backend::Refresh(TForm& form) {
  if (window_ && &window_->form == &form) window_->Sync();
}

}  // namespace ui
