/*
 * Tests of the real FLTK window: it opens with widgets matching the form's controls, a click runs
 * a handler whose modal box closes with Return, Escape leaves the window open while its held state
 * is tracked, and the confirmation box answers by key. Each test queues steps in a Script and
 * calls Start before the loop begins. The steps then run from inside backend.Run or Confirm, one
 * per tick. The last step ends that loop, by clicking Beenden or by answering the box.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/msg/Msg.h"
#include "platform/os/Os.h"
#include "tests/window/RealWindow.h"

namespace {

using window_testing::ClickAt;
using window_testing::FindWindow;
using window_testing::PressKey;
using window_testing::RealWindow;
using window_testing::Script;
using window_testing::WidgetAt;

TEST(RealWindow, OpensAtItsPlaceWithEveryControlAsTheFormHoldsIt) {
  RealWindow real;
  app::TForm1& form = *real.form;
  Script script;
  script.Then([&] {
    Fl_Window& window = real.Main();
    EXPECT_EQ(window.x(), 206);
    EXPECT_EQ(window.y(), 138);
    EXPECT_EQ(window.w(), 657);
    EXPECT_EQ(window.h(), 498);
    EXPECT_TRUE(form.Activated());
    for (const ui::TControl* control : form.Controls()) {
      SCOPED_TRACE(control->Name);
      // WidgetAt matches a child by left, top and height, so a null here means nothing is drawn at
      // the control's place.
      Fl_Widget* widget = WidgetAt(window, *control);
      ASSERT_NE(widget, nullptr);
      EXPECT_EQ(widget->visible() != 0, control->Visible);
      if (control->Kind == ui::ControlKind::Memo) {
        // A disabled memo takes no input but is drawn as text, not greyed.
        EXPECT_TRUE(widget->active());
        // The memo widget stays active, so its own Enabled carries the control's state instead.
        EXPECT_EQ(dynamic_cast<ui::fltk::MemoView&>(*widget).Enabled(), control->Enabled);
      } else {
        EXPECT_EQ(widget->active() != 0, control->Enabled);
      }
      if (control->Kind == ui::ControlKind::Button) {
        EXPECT_EQ(widget->w(), control->Width);
        EXPECT_EQ(widget->label(),
                  plat::Cp1252ToUtf8(static_cast<const ui::TButton*>(control)->Caption));
      }
    }
    // Tab visits the buttons in the form's tab order.
    std::string visited;
    // The children are read in the order they were added. The labels are UTF-8, so "ä" appears as
    // its two bytes.
    for (int i = 0; i < window.children(); ++i)
      if (auto* button = dynamic_cast<Fl_Button*>(window.child(i)))
        visited += std::string(button->label()) + "|";
    EXPECT_EQ(visited,
              "VT2 Qorvane installieren|VT2 Qorvane starten|Readme lesen|Das Team|"
              "VT2 Qorvane deinstallieren|Beenden|Verzeichnis ausw\xC3\xA4hlen|"
              "Installation beginnen|Abbruch|OK|");

    // A slot of the log reaches the screen when the engine pumps messages.
    form.WriteLog(7,
                  "Datei \xFC"
                  "bertragen");
    // The hook routes msg::PumpMessages to the backend's pump. It is reset at once, because the
    // hook refers to real.
    msg::SetHooks({[&](std::intptr_t) { real.backend.PumpMessages(); }, {}, {}, {}});
    msg::PumpMessages(0);
    msg::ResetHooks();
    auto* log = dynamic_cast<ui::fltk::MemoView*>(WidgetAt(window, form.Memo2));
    ASSERT_NE(log, nullptr);
    Fl_Text_Buffer& buffer = *log->buffer();
    // line_text returns a malloc'd copy of row 7, freed below.
    char* line = buffer.line_text(buffer.skip_lines(0, 7));
    // The slot was written in CP1252 (0xFC) and is expected on screen as UTF-8 (C3 BC).
    EXPECT_STREQ(line,
                 "Datei \xC3\xBC"
                 "bertragen");
    free(line);
    // count_lines counts newlines, so kLogSlots one-row slots give kLogSlots - 1.
    EXPECT_EQ(buffer.count_lines(0, buffer.length()), app::kLogSlots - 1);
  });
  script.Then([&] { real.ClickControl(form.Button6); });  // Beenden
  script.Start();
  real.backend.Run(form);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(form.Closed());
}

TEST(RealWindow, AClickRunsTheHandlerAndItsBoxClosesWithReturn) {
  RealWindow real;
  app::TForm1& form = *real.form;
  Script script;
  script.Then([&] { real.ClickControl(form.Button5); });  // Das Team
  script.Then([&] {
    // The box has the application's title as its caption. FindWindow returns null until the server
    // shows it and it is drawn.
    Fl_Window* box = FindWindow(form.ApplicationTitle);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->modal());
    PressKey("Return");
  });
  script.Then([&] {
    // Return has closed the box, so no window with that title is left.
    EXPECT_EQ(FindWindow(form.ApplicationTitle), nullptr);
    real.ClickControl(form.Button1);  // VT2 Qorvane installieren: the folder screen
  });
  script.Then([&] {
    EXPECT_TRUE(WidgetAt(real.Main(), form.Button7)->visible());
    EXPECT_FALSE(WidgetAt(real.Main(), form.Button1)->visible());
    // On arrival at the folder screen, Installation beginnen cannot be pressed yet.
    EXPECT_FALSE(WidgetAt(real.Main(), form.Button8)->active());
    real.ClickControl(form.Button9);  // Abbruch
  });
  script.Then([&] { real.ClickControl(form.Button6); });
  script.Start();
  real.backend.Run(form);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(form.Closed());
}

TEST(RealWindow, EscapeLeavesTheWindowOpenAndIsSeenWhileHeld) {
  RealWindow real;
  app::TForm1& form = *real.form;
  Script script;
  script.Then([&] {
    // The click puts the main window under the pointer, so that Escape goes to it rather than to
    // another window.
    ClickAt(real.Main(), 600, 20);  // on the picture
    PressKey("Escape");
  });
  script.Then([&] {
    EXPECT_FALSE(form.Closed());
    EXPECT_TRUE(real.Main().shown());
    EXPECT_FALSE(real.backend.KeyDown(msg::kVkEscape));
    // Holding and releasing the key happen in separate steps, so the loop handles each event
    // before the next tick checks KeyDown.
    window_testing::Run("keydown Escape");
  });
  script.Then([&] {
    EXPECT_TRUE(real.backend.KeyDown(msg::kVkEscape));
    window_testing::Run("keyup Escape");
  });
  script.Then([&] {
    EXPECT_FALSE(real.backend.KeyDown(msg::kVkEscape));
    real.ClickControl(form.Button6);
  });
  script.Start();
  real.backend.Run(form);
  EXPECT_TRUE(script.Finished());
}

TEST(RealWindow, TheConfirmationAnswersJaToReturnAndNeinToEscape) {
  const struct {
    const char* key;
    bool answer;
  } cases[] = {{"Return", true}, {"Escape", false}, {"alt+n", false}, {"alt+j", true}};
  // A single backend serves every case. Confirm runs its own modal loop, which is where the
  // script's single step runs; answering the box ends that loop.
  ui::FltkBackend backend;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Script script;
    script.Then([&] {
      Fl_Window* box = FindWindow("Frage");
      ASSERT_NE(box, nullptr);
      // The click inside the box's corner gives it the input before the key is sent.
      ClickAt(*box, 4, 4);
      PressKey(c.key);
    });
    script.Start();
    EXPECT_EQ(backend.Confirm("Frage", "Wirklich?"), c.answer);
    EXPECT_TRUE(script.Finished());
  }
}

}  // namespace
