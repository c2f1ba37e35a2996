// The Windows program's real window under Wine, driven from the keyboard as a user would: every
// screen has a button with the focus, Return presses it, Tab goes on from the log to OK. An
// installation and an uninstallation of 1,200 files end with their closing lines as the last
// lines of the log, in view. The window's size follows the DPI (VT2_EXPECT_DPI tells the DPI the
// prefix was set to). Screenshots of each screen go to VT2_SCREENS as BMP files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/vt2qor.h"
#include "fileservices/DiskSpaceKludge.h"
#include "platform/msg/Msg.h"
#include "platform/os/Os.h"
#include "platform/os/win32/Windows.h"
#include "platform/ui/win32/Dpi.h"
#include "platform/ui/win32/Win32Backend.h"
#include "tests/app/install_Kit.h"
#include "tests/support/TempDir.h"
#include "tests/window/ChosenFile.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteAll;

constexpr int kFiles = 1200;

HWND FormWindow() {
  return FindWindowW(L"Vt2QorForm", L"Veltragon 2 Qorvane");
}

// The native control that shows a control of the form: the child at its place.
HWND ControlWindow(const ui::TControl& control) {
  HWND form = FormWindow();
  const int dpi = ui::win32::DpiOf(form);
  POINT middle{MulDiv(control.Left + control.Width / 2, dpi, 96),
               MulDiv(control.Top + control.Height / 2, dpi, 96)};
  return ChildWindowFromPointEx(form, middle, CWP_SKIPINVISIBLE);
}

std::wstring Text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The last line of the log that is not empty, and whether the control shows it.
struct LogEnd {
  std::wstring line;
  bool inView = false;
};
LogEnd EndOfLog(HWND log) {
  const std::wstring text = Text(log);
  std::size_t end = text.find_last_not_of(L"\r\n");
  if (end == std::wstring::npos) return {};
  const std::size_t start = text.rfind(L"\r\n", end);
  const std::size_t first = start == std::wstring::npos ? 0 : start + 2;
  LogEnd result{text.substr(first, end + 1 - first)};
  const auto row = static_cast<int>(SendMessageW(log, EM_LINEFROMCHAR, end, 0));
  const auto top = static_cast<int>(SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0));
  RECT area{};
  SendMessageW(log, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  HDC dc = GetDC(log);
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(log, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(log, dc);
  const int rows = (area.bottom - area.top) / metrics.tmHeight;
  result.inView = row >= top && row < top + rows;
  return result;
}

// The form's window as it is on the screen, as a BMP file in VT2_SCREENS.
void Screenshot(const std::string& name) {
  const char* folder = std::getenv("VT2_SCREENS");
  if (folder == nullptr) return;
  HWND form = FormWindow();
  // Drawn whole before it is read back from the screen.
  RedrawWindow(form, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  Sleep(200);
  RECT frame{};
  GetWindowRect(form, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file holds its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  GdiFlush();
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  const std::size_t size = stride * static_cast<std::size_t>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + size);
  if (std::FILE* out = std::fopen((std::string(folder) + "/" + name + ".bmp").c_str(), "wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
    std::fwrite(bits, 1, size, out);
    std::fclose(out);
  }
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// A key pressed on the control with the focus, through the thread's message queue as the
// keyboard would deliver it.
void Press(WPARAM key) {
  HWND focus = GetFocus();
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

// The box the form shows, while it is open.
HWND OpenBox() {
  HWND box = FindWindowW(L"#32770", nullptr);
  return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

// Steps run one after the other from a timer in the window's message loop; a step that returns
// false is tried again at the next tick (a run still working, a box not open yet). A script that
// has not finished after a minute fails, closes any box and the form, so that nothing hangs.
class Script {
 public:
  explicit Script(ui::TForm& form) : form_(form) {}
  void Then(std::function<bool()> step) { steps_.push_back(std::move(step)); }
  void Start() {
    current_ = this;
    started_ = GetTickCount();
    timer_ = SetTimer(nullptr, 0, 50, &Tick);
  }
  bool Finished() const { return next_ == steps_.size(); }
  ~Script() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    current_ = nullptr;
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    Script* script = current_;
    if (script == nullptr || script->running_ || script->Finished()) return;
    if (GetTickCount() - script->started_ > 60000) {
      ADD_FAILURE() << "the window script stopped at step " << script->next_;
      script->next_ = script->steps_.size();
      if (HWND box = OpenBox()) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      script->form_.Close();
      return;
    }
    script->running_ = true;  // a step that runs a handler pumps messages: no tick inside it
    if (script->steps_[script->next_]()) ++script->next_;
    script->running_ = false;
  }

  static Script* current_;
  ui::TForm& form_;
  DWORD started_ = 0;
  std::vector<std::function<bool()>> steps_;
  std::size_t next_ = 0;
  UINT_PTR timer_ = 0;
  bool running_ = false;
};
Script* Script::current_ = nullptr;

class FormWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(installer);
    fs::create_directories(game);
    install_test::MakeReleaseExecutable(game / "vt2.exe");
    install_test::WriteManyFilesKit(installer, kFiles);
    fs::create_directories(game / "Daten3");
    WriteAll(game / "Daten3" / "f3.dat", "original");
    before = install_test::Snapshot(game);
    fileservices::BindFreeSpaceQuery();
    backend.chosenFile = install_test::WindowsForm(game / "vt2.exe");
    msg::Hooks hooks;
    hooks.pumpMessages = [this](std::intptr_t) { backend.PumpMessages(); };
    hooks.tickCount = [] { return plat::TickCount(); };
    hooks.keyDown = [this](int key) { return backend.KeyDown(key); };
    msg::SetHooks(std::move(hooks));
  }
  void TearDown() override {
    msg::ResetHooks();
    fs::current_path(start);
  }

  // The control with the focus is this control's window.
  bool HasFocus(const ui::TControl& control) { return GetFocus() == ControlWindow(control); }

  const fs::path start = fs::current_path();
  testing_support::TempDir temp;
  const fs::path installer = temp / "installer";
  const fs::path game = temp / "game";
  install_test::Tree before;
  window_testing::ChosenFile<ui::Win32Backend> backend;
  app::TForm1 form{backend, install_test::WindowsForm(installer / "vt2_qor.exe")};
};

TEST_F(FormWindowTest, KeyboardAloneInstallsAndUninstallsAndEachLogEndsWithItsClosingLine) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point okPressed;
  Script script(form);
  script.Then([&] {
    Screenshot("01-main");
    EXPECT_TRUE(HasFocus(form.Button1)) << "the main screen's first button";
    Press(VK_RETURN);  // VT2 Qorvane installieren
    return true;
  });
  script.Then([&] {
    if (!form.Button7.Visible) return false;
    Screenshot("02-folder");
    EXPECT_TRUE(HasFocus(form.Button7)) << "the folder screen's first button";
    Press(VK_SPACE);  // Verzeichnis auswählen
    return true;
  });
  script.Then([&] {
    if (!form.Button8.Enabled) return false;
    Press(VK_TAB);
    return true;
  });
  script.Then([&] {
    EXPECT_TRUE(HasFocus(form.Button8));
    Press(VK_RETURN);  // Installation beginnen: the run works inside the handler
    return true;
  });
  script.Then([&] {
    if (!form.Button10.Visible) return false;
    Screenshot("03-installed");
    const LogEnd end = EndOfLog(ControlWindow(form.Memo2));
    EXPECT_EQ(end.line, L"Installation beendet.");
    EXPECT_TRUE(end.inView) << "the closing line is in view";
    EXPECT_TRUE(HasFocus(form.Button10)) << "OK has the focus after the run";
    Press(VK_TAB);
    return true;
  });
  script.Then([&] {
    EXPECT_TRUE(HasFocus(form.Memo2)) << "Tab goes from OK into the log";
    Press(VK_TAB);
    return true;
  });
  script.Then([&] {
    EXPECT_TRUE(HasFocus(form.Button10)) << "and on out of it to OK";
    okPressed = Clock::now();
    Press(VK_RETURN);
    return true;
  });
  script.Then([&] {
    if (!form.Button1.Visible) return false;
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - okPressed);
    std::printf("after OK the main screen was back in %lld ms\n",
                static_cast<long long>(took.count()));
    Screenshot("04-main-installed");
    EXPECT_TRUE(HasFocus(form.Button2)) << "the first button that is enabled";
    for (int i = 0; i < 3; ++i) Press(VK_TAB);  // Readme lesen, Das Team, deinstallieren
    return true;
  });
  script.Then([&] {
    EXPECT_TRUE(HasFocus(form.Button3));
    Press(VK_RETURN);  // the confirmation opens; the script goes on from its loop
    return true;
  });
  script.Then([&] {
    // The confirmation, &Ja with the focus.
    if (OpenBox() == nullptr) return false;
    Press(VK_RETURN);  // &Ja
    return true;
  });
  script.Then([&] {
    if (!form.Button10.Visible) return false;
    Screenshot("05-uninstalled");
    const LogEnd end = EndOfLog(ControlWindow(form.Memo2));
    EXPECT_EQ(end.line, L"Fertig.");
    EXPECT_TRUE(end.inView);
    Press(VK_RETURN);  // OK
    return true;
  });
  script.Then([&] {
    if (!form.Button6.Visible) return false;
    EXPECT_EQ(install_test::Snapshot(game), before);
    form.Close();
    return true;
  });
  script.Start();
  backend.Run(form);
  EXPECT_TRUE(script.Finished());
}

// The client area is 657 x 498 at 96 DPI and grows with the DPI, and so do the controls and the
// font; the background picture is drawn at the size it is shown.
TEST_F(FormWindowTest, TheWindowIsLaidOutAtTheMonitorsDpi) {
  const char* expected = std::getenv("VT2_EXPECT_DPI");
  const int expectDpi = expected != nullptr ? std::atoi(expected) : 96;
  Script script(form);
  script.Then([&] {
    HWND window = FormWindow();
    const int dpi = ui::win32::DpiOf(window);
    EXPECT_EQ(dpi, expectDpi);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, MulDiv(657, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(498, dpi, 96));
    RECT button{};
    HWND install = ControlWindow(form.Button1);
    GetWindowRect(install, &button);
    EXPECT_EQ(button.right - button.left, MulDiv(225, dpi, 96));
    EXPECT_EQ(button.bottom - button.top, MulDiv(25, dpi, 96));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(install, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(font.lfHeight, -MulDiv(11, dpi, 96));
    Screenshot("main-" + std::to_string(dpi) + "dpi");
    form.Close();
    return true;
  });
  script.Start();
  backend.Run(form);
  EXPECT_TRUE(script.Finished());
}

}  // namespace
