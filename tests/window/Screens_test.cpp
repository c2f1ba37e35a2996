// What the screens show on the real window: the instruction text readable and whole, the log
// following its newest line and breaking paths between names, and the directory label clear of
// the title in the background however long the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "platform/ui/Artwork.h"
#include "tests/window/RealWindow.h"

namespace {

using ui::fltk::MemoView;
using window_testing::ClickAt;
using window_testing::RealWindow;
using window_testing::SaveScreenshot;
using window_testing::Script;
using window_testing::WidgetAt;

// Brightness (0 to 255) of each pixel inside a widget's frame, as the screen shows it.
std::vector<int> Brightness(Fl_Window& window, const Fl_Widget& widget) {
  const int inset = 4;
  const int w = widget.w() - 2 * inset, h = widget.h() - 2 * inset;
  Fl::flush();  // what is drawn reaches the server before the pixels are read back
  window.make_current();
  uchar* pixels = fl_read_image(nullptr, widget.x() + inset, widget.y() + inset, w, h);
  std::vector<int> brightness;
  for (int i = 0; i < w * h; ++i)
    brightness.push_back((pixels[3 * i] * 299 + pixels[3 * i + 1] * 587 + pixels[3 * i + 2] * 114) /
                         1000);
  delete[] pixels;
  return brightness;
}

// The rows the log draws for one slot.
std::vector<std::string> RowsOfSlot(MemoView& log, int slot) {
  const std::vector<int>& rows = log.RowsPerSlot();
  const int first = std::accumulate(rows.begin(), rows.begin() + slot, 0);
  std::vector<std::string> texts;
  Fl_Text_Buffer& buffer = *log.buffer();
  for (int row = first; row < first + rows[static_cast<std::size_t>(slot)]; ++row) {
    char* text = buffer.line_text(buffer.skip_lines(0, row));
    texts.emplace_back(text);
    free(text);
  }
  return texts;
}

bool SlotWhollyInView(MemoView& log, int slot) {
  const std::vector<int>& rows = log.RowsPerSlot();
  const int first = std::accumulate(rows.begin(), rows.begin() + slot, 0);
  const int last = first + rows[static_cast<std::size_t>(slot)] - 1;
  return first >= log.TopRow() && last < log.TopRow() + log.FullRows();
}

TEST(ReadableScreens, TheInstructionsAreDarkOnLightAndTheirDesignedLinesFit) {
  RealWindow real;
  app::TForm1& form = *real.form;
  MemoView* memo = nullptr;
  Script script;
  script.Then([&] { real.ClickControl(form.Button1); });  // the folder screen
  script.When(
      [&] { return real.Shown(form.Memo1); },
      [&] {
        memo = dynamic_cast<MemoView*>(WidgetAt(real.Main(), form.Memo1));
        ASSERT_NE(memo, nullptr);
        // Seven lines, each in one row, all of them in view.
        EXPECT_EQ(memo->RowsPerSlot(), std::vector<int>(7, 1));
        EXPECT_GE(memo->FullRows(), 7);
        EXPECT_GE(memo->textsize(), 9);

        std::vector<int> brightness = Brightness(real.Main(), *memo);
        const auto light =
            std::count_if(brightness.begin(), brightness.end(), [](int b) { return b > 200; });
        EXPECT_GT(light, static_cast<long>(brightness.size() * 7 / 10)) << "a light background";
        EXPECT_LT(*std::min_element(brightness.begin(), brightness.end()), 80) << "dark text";

        // A double click would select a word of an enabled memo.
        ClickAt(real.Main(), memo->x() + 30, memo->y() + 8);
        window_testing::Run("click 1");
      });
  const auto clickHandled = [&] {
    return Fl::event() == FL_RELEASE && Fl::event_clicks() > 0 && Fl::event_x() == memo->x() + 30 &&
           Fl::event_y() == memo->y() + 8;
  };
  script.When(clickHandled, [&] {
    EXPECT_FALSE(memo->buffer()->selected()) << "the disabled memo takes no input";
    EXPECT_NE(Fl::focus(), memo);
    SaveScreenshot("folder-instructions");
    real.ClickControl(form.Button9);  // Abbruch
  });
  script.When([&] { return real.Shown(form.Button6); }, [&] { real.ClickControl(form.Button6); });
  script.Start();
  real.backend.Run(form);
  EXPECT_TRUE(script.Finished());
}

TEST(ReadableScreens, TheLogFollowsItsNewestLineWhollyAndBreaksPathsBetweenNames) {
  RealWindow real;
  app::TForm1& form = *real.form;
  const std::string folder = "C:\\Spiele\\Veltragon 2 Sammleredition\\Daten";
  Script script;
  script.Then([&] {
    for (ui::TButton* button :
         {&form.Button1, &form.Button2, &form.Button3, &form.Button4, &form.Button5, &form.Button6})
      button->Hide();
    form.Memo2.Show();
    auto& log = dynamic_cast<MemoView&>(*WidgetAt(real.Main(), form.Memo2));
    // As a run writes, the engine pumps messages: each new line is seen in full at once.
    for (int slot = 0; slot < 30; ++slot) {
      form.WriteLog(slot, "L\xF6sche " + folder + "\\Sounds\\Kapitel" + std::to_string(slot) +
                              "\\intro" + std::to_string(slot) + ".wav");
      real.backend.PumpMessages();
      ASSERT_TRUE(SlotWhollyInView(log, slot)) << slot;
    }
    form.WriteLog(30, "Fertig.");
    form.Button10.Show();
    real.backend.Refresh(form);
    EXPECT_TRUE(SlotWhollyInView(log, 30));
    EXPECT_EQ(RowsOfSlot(log, 30), std::vector<std::string>{"Fertig."});

    // Every row but a line's last ends at a space or a separator: no name is cut.
    const std::vector<std::string> rows = RowsOfSlot(log, 29);
    ASSERT_GT(rows.size(), 1u);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      const char end = rows[i].back();
      EXPECT_TRUE(end == '\\' || end == ' ') << rows[i];
    }
    EXPECT_EQ(rows.back().substr(rows.back().rfind('\\') + 1), "intro29.wav");
    SaveScreenshot("log-long-lines");
    real.ClickControl(form.Button10);  // OK
  });
  script.When([&] { return real.Shown(form.Button6); }, [&] { real.ClickControl(form.Button6); });
  script.Start();
  real.backend.Run(form);
  EXPECT_TRUE(script.Finished());
}

TEST(ReadableScreens, ADirectoryLabelStaysClearOfTheTitleWithTheWholePathAsTooltip) {
  RealWindow real;
  app::TForm1& form = *real.form;
  const std::string prefix = "Installationsverzeichnis: ";
  const std::string longPath =
      "C:\\Programme\\Spiele\\Veltragon 2 Sammleredition\\Erweiterungen und Zus\xE4tze\\"
      "Ausgabe f\xFCr Sammler\\Veltragon 2\\Version 1.05\\Spielordner";
  Script script;
  script.Then([&] { real.ClickControl(form.Button1); });
  script.When([&] { return real.Shown(form.Label1); },
              [&] {
                Fl_Window& window = real.Main();
                Fl_Widget& label = *WidgetAt(window, form.Label1);
                form.Label1.Caption = prefix + longPath;
                real.backend.Refresh(form);
                // The label ends before the add-on's name in the background, which its row meets.
                EXPECT_LE(label.x() + label.w(), form.Image1.Left + ui::BackgroundTitleArea().left);
                const std::string shown = label.label();
                EXPECT_EQ(shown.rfind(prefix, 0), 0u) << shown;
                EXPECT_NE(shown.find("..."), std::string::npos) << shown;
                EXPECT_EQ(shown.substr(shown.size() - 12), "\\Spielordner");
                ASSERT_NE(label.tooltip(), nullptr);
                EXPECT_EQ(label.tooltip(), plat::Cp1252ToUtf8(prefix + longPath));
                SaveScreenshot("folder-long-path");

                form.Label1.Caption = prefix + "C:\\Spiele\\VT2";
                real.backend.Refresh(form);
                EXPECT_EQ(std::string(label.label()), prefix + "C:\\Spiele\\VT2");
                EXPECT_EQ(label.tooltip(), nullptr);
                real.ClickControl(form.Button9);
              });
  script.When([&] { return real.Shown(form.Button6); }, [&] { real.ClickControl(form.Button6); });
  script.Start();
  real.backend.Run(form);
  EXPECT_TRUE(script.Finished());
}

}  // namespace
