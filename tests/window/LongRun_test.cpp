// A long run on the real window, driven from the keyboard: an installation of 1,200 files, more
// lines than the log has slots at first, ends with its closing line as the log's last line, in
// view; OK has the focus then, Tab goes into the log and on out of it to OK, and Return on OK
// brings the main screen back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/msg/Msg.h"
#include "platform/os/Os.h"
#include "tests/app/install_Kit.h"
#include "tests/window/ChosenFile.h"
#include "tests/window/RealWindow.h"

namespace {

namespace fs = std::filesystem;
using window_testing::FindWindow;
using window_testing::PressKey;
using window_testing::SaveScreenshot;
using window_testing::Script;
using window_testing::WidgetAt;

constexpr int kFiles = 1200;

// The last row of the log that is not empty, and whether it is in view.
std::pair<std::string, bool> EndOfLog(ui::fltk::MemoView& log) {
  Fl_Text_Buffer& buffer = *log.buffer();
  int row = buffer.count_lines(0, buffer.length());
  for (; row >= 0; --row) {
    char* text = buffer.line_text(buffer.skip_lines(0, row));
    std::string line(text);
    free(text);
    if (!line.empty()) return {line, row >= log.TopRow() && row < log.TopRow() + log.FullRows()};
  }
  return {};
}

TEST(LongRun, TheLogEndsWithItsClosingLineInViewAndTheKeyboardReachesOk) {
  const fs::path start = fs::current_path();
  testing_support::TempDir temp;
  const fs::path installer = temp / "installer", game = temp / "game";
  fs::create_directories(installer);
  fs::create_directories(game);
  install_test::MakeReleaseExecutable(game / "vt2.exe");
  install_test::WriteManyFilesKit(installer, kFiles);

  window_testing::ChosenFile<ui::FltkBackend> backend;
  backend.chosenFile = install_test::WindowsForm(game / "vt2.exe");
  app::TForm1 form(backend, install_test::WindowsForm(installer / "vt2_qor"));
  msg::SetHooks({[&](std::intptr_t) { backend.PumpMessages(); }, {}, {}, {}});
  const auto widget = [&](const ui::TControl& control) {
    return WidgetAt(*FindWindow(window_testing::kCaption), control);
  };
  const auto shown = [&](const ui::TControl& control) {
    Fl_Window* window = FindWindow(window_testing::kCaption);
    return window != nullptr && WidgetAt(*window, control)->visible();
  };
  std::chrono::steady_clock::time_point okPressed;

  Script script;
  script.Then([&] {
    EXPECT_EQ(Fl::focus(), widget(form.Button1)) << "the main screen's first button";
    PressKey("Return");  // VT2 Qorvane installieren
  });
  script.When([&] { return shown(form.Button7); },
              [&] {
                EXPECT_EQ(Fl::focus(), widget(form.Button7));
                PressKey("space");  // Verzeichnis auswählen
              });
  // Keys reach the window in its own time: each step waits for what the last key led to (the
  // script gives up, failing, when it never comes).
  script.When([&] { return widget(form.Button8)->active(); }, [&] { PressKey("Tab"); });
  script.When([&] { return Fl::focus() == widget(form.Button8); },
              [&] { PressKey("Return"); });  // Installation beginnen: the run is in the handler
  script.When([&] { return shown(form.Button10); },
              [&] {
                auto& log = dynamic_cast<ui::fltk::MemoView&>(*widget(form.Memo2));
                const auto [last, inView] = EndOfLog(log);
                EXPECT_EQ(last, "Installation beendet.");
                EXPECT_TRUE(inView);
                EXPECT_EQ(form.Memo2.Lines.Count(), kFiles + 2);
                EXPECT_EQ(Fl::focus(), widget(form.Button10)) << "OK has the focus";
                SaveScreenshot("long-run-installed");
                PressKey("Tab");
              });
  // Tab goes into the log, and on out of it to OK.
  script.When([&] { return Fl::focus() == widget(form.Memo2); }, [&] { PressKey("Tab"); });
  script.When([&] { return Fl::focus() == widget(form.Button10); },
              [&] {
                okPressed = std::chrono::steady_clock::now();
                PressKey("Return");
              });
  script.When([&] { return shown(form.Button6); },
              [&] {
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - okPressed);
                std::printf("after OK the main screen was back within %lld ms\n",
                            static_cast<long long>(took.count()));
                SaveScreenshot("long-run-main-after-ok");
                form.Close();
              });
  script.Start();
  backend.Run(form);
  msg::ResetHooks();
  fs::current_path(start);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(testing_support::ReadAll(game / "Daten3" / "f3.dat"), install_test::Bytes("add-on"));
}

}  // namespace
