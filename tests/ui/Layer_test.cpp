#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/Headless.h"
#include "platform/ui/Ui.h"

namespace {

using ui::BoxKind;
using ui::BoxRecord;

class SampleForm : public ui::TForm {
 public:
  explicit SampleForm(ui::Backend& backend) : TForm(backend), Dialog(*this) {
    AddControl(Go);
    AddControl(Log);
    ApplicationTitle = "Sample";
  }
  ui::TButton Go{"Go"};
  ui::TMemo Log{"Log"};
  ui::TOpenDialog Dialog;
};

TEST(ErrorText, FullStopOnlyWhenLastCharacterSortsAboveIt) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Datei nicht gefunden", "Datei nicht gefunden."},
      {"Ende.", "Ende."},
      {"Achtung!", "Achtung!"},  // '!' sorts below '.'
      {"a/", "a/."},             // '/' is the first character above '.'
      {"a-", "a-"},
      {"Gr\xF6\xDF", "Gr\xF6\xDF."},  // bytes above 0x7F compare unsigned
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::CompleteErrorText(c.in), c.out) << c.in;
}

TEST(Dispatch, ExceptionLeavingHandlerShowsErrorBoxAndKeepsChanges) {
  ui::HeadlessBackend backend;
  SampleForm form(backend);
  form.Go.OnClick = [&] {
    form.Go.Caption = "half done";
    throw std::runtime_error("Dateizugriff verweigert");
  };
  ASSERT_TRUE(backend.ClickControl(form, form.Go));
  EXPECT_EQ(backend.Boxes(),
            (std::vector<BoxRecord>{{BoxKind::Error, "Sample", "Dateizugriff verweigert."}}));
  EXPECT_EQ(form.Go.Caption, "half done");
  EXPECT_FALSE(form.Closed());
}

TEST(Dispatch, ClicksReachOnlyVisibleEnabledControls) {
  ui::HeadlessBackend backend;
  SampleForm form(backend);
  int clicks = 0;
  form.Go.OnClick = [&] { ++clicks; };
  const struct {
    bool visible, enabled, delivered;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    form.Go.Visible = c.visible;
    form.Go.Enabled = c.enabled;
    const int before = clicks;
    EXPECT_EQ(backend.ClickControl(form, "Go"), c.delivered);
    EXPECT_EQ(clicks - before, c.delivered ? 1 : 0);
  }
  EXPECT_FALSE(backend.ClickControl(form, "Nothing"));
}

TEST(Activation, RunsOnceAndReportsItsErrors) {
  ui::HeadlessBackend backend;
  SampleForm form(backend);
  int runs = 0;
  form.OnActivate = [&] {
    ++runs;
    throw std::runtime_error("I/O-Fehler 13");
  };
  backend.Run(form);
  backend.Activate(form);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(backend.Boxes(),
            (std::vector<BoxRecord>{{BoxKind::Error, "Sample", "I/O-Fehler 13."}}));
}

TEST(Lines, WritesBeyondTheSlotsAddSlotsAndNegativeOnesAreDropped) {
  ui::TStrings lines;
  lines.Assign({"", "", ""});
  std::vector<int> told;
  lines.OnChange = [&told](int index, const std::string&) { told.push_back(index); };
  lines.Set(0, "first");
  lines.Set(2, "last");
  lines.Set(4, "beyond");
  lines.Set(-1, "before");
  lines.Set(1, "");  // unchanged: nobody is told
  EXPECT_EQ(lines.Count(), 5);
  EXPECT_EQ(lines.Text(), "first\r\n\r\nlast\r\n\r\nbeyond");
  EXPECT_EQ(told, (std::vector<int>{0, 2, 4}));
}

TEST(Boxes, ScriptedAnswersAndDefaults) {
  ui::HeadlessBackend backend;
  SampleForm form(backend);
  backend.AnswerConfirm(true);
  EXPECT_TRUE(backend.Confirm("T", "Q"));
  EXPECT_FALSE(backend.Confirm("T", "Q"));  // unscripted: as Escape

  form.Dialog.FileName = "before";
  backend.AnswerOpenDialog("\\games\\vt2.exe");
  backend.AnswerOpenDialog(std::nullopt);
  EXPECT_TRUE(form.Dialog.Execute());
  EXPECT_EQ(form.Dialog.FileName, "\\games\\vt2.exe");
  EXPECT_FALSE(form.Dialog.Execute());
  EXPECT_EQ(form.Dialog.FileName, "\\games\\vt2.exe");
  EXPECT_FALSE(form.Dialog.Execute());  // unscripted: cancelled
  EXPECT_EQ(backend.Boxes().size(), 5u);
}

TEST(Closing, ClosedFormTakesNoClicks) {
  ui::HeadlessBackend backend;
  SampleForm form(backend);
  form.Go.OnClick = [&] { form.Close(); };
  EXPECT_TRUE(backend.ClickControl(form, form.Go));
  EXPECT_TRUE(form.Closed());
  EXPECT_FALSE(backend.ClickControl(form, form.Go));
}

}  // namespace
