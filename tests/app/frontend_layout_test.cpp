// The main window as created: form properties, every control's place, text, tab order and
// first state, and the small text helpers the window uses.
#include <gtest/gtest.h>

#include "tests/app/frontend_fixture.h"

namespace frontend_test {
namespace {

struct ControlRow {
  const char* name;
  ui::ControlKind kind;
  int left, top, width, height;
  const char* caption;  // buttons and the label
  int tabOrder;
  bool visible, enabled;
};

const ControlRow kControls[] = {
    {"Label1", ui::ControlKind::Label, 64, 32, 114, 13, "Installationsverzeichnis: ", -1, false,
     true},
    {"Image1", ui::ControlKind::Image, 8, 8, 649, 497, nullptr, -1, true, true},
    {"Memo2", ui::ControlKind::Memo, 168, 176, 313, 225, nullptr, 10, false, true},
    {"Memo1", ui::ControlKind::Memo, 16, 344, 225, 137, nullptr, 9, false, false},
    {"Button1", ui::ControlKind::Button, 16, 280, 225, 25, "VT2 Qorvane installieren", 0, true,
     true},
    {"Button2", ui::ControlKind::Button, 16, 312, 225, 25, "VT2 Qorvane starten", 1, true, true},
    // Tab order down the column as drawn: 3 below 4 and 5.
    {"Button3", ui::ControlKind::Button, 16, 408, 225, 25, "VT2 Qorvane deinstallieren", 4, true,
     true},
    {"Button4", ui::ControlKind::Button, 16, 344, 225, 25, "Readme lesen", 2, true, true},
    {"Button5", ui::ControlKind::Button, 16, 376, 225, 25, "Das Team", 3, true, true},
    {"Button6", ui::ControlKind::Button, 16, 440, 225, 25, "Beenden", 5, true, true},
    {"Button7", ui::ControlKind::Button, 192, 56, 217, 25, "Verzeichnis ausw\xE4hlen", 6, false,
     true},
    {"Button8", ui::ControlKind::Button, 192, 88, 217, 25, "Installation beginnen", 7, false, true},
    {"Button9", ui::ControlKind::Button, 224, 136, 145, 25, "Abbruch", 8, false, true},
    {"Button10", ui::ControlKind::Button, 288, 408, 75, 25, "OK", 11, false, true},
};

TEST(FrontendLayout, ControlsInCreationOrderWithPlaceTextTabOrderAndState) {
  ui::HeadlessBackend backend;
  app::TForm1 form(backend, "C:\\Spiele\\vt2_qor.exe");  // not shown: states as created
  ASSERT_EQ(form.Controls().size(), std::size(kControls));
  for (std::size_t i = 0; i < std::size(kControls); ++i) {
    const ControlRow& row = kControls[i];
    const ui::TControl& control = *form.Controls()[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(control.Name, row.name);
    EXPECT_EQ(control.Kind, row.kind);
    EXPECT_EQ((std::vector<int>{control.Left, control.Top, control.Width, control.Height}),
              (std::vector<int>{row.left, row.top, row.width, row.height}));
    EXPECT_EQ(control.TabOrder, row.tabOrder);
    EXPECT_EQ(control.Visible, row.visible);
    EXPECT_EQ(control.Enabled, row.enabled);
    if (const auto* button = dynamic_cast<const ui::TButton*>(&control)) {
      EXPECT_EQ(button->Caption, row.caption);
      EXPECT_TRUE(button->OnClick);
    }
    if (const auto* label = dynamic_cast<const ui::TLabel*>(&control)) {
      EXPECT_EQ(label->Caption, row.caption);
    }
  }
}

TEST(FrontendLayout, FormMemosPictureAndDialog) {
  ui::HeadlessBackend backend;
  app::TForm1 form(backend, "C:\\Spiele\\vt2_qor.exe");
  EXPECT_EQ(form.Caption, "Veltragon 2 Qorvane");
  EXPECT_EQ((std::vector<int>{form.Left, form.Top, form.ClientWidth, form.ClientHeight}),
            (std::vector<int>{206, 138, 657, 498}));
  EXPECT_EQ(form.BorderStyle, ui::TBorderStyle::ToolWindow);
  EXPECT_EQ(form.Color, ui::kBlack);
  EXPECT_EQ(form.FontName, "MS Sans Serif");
  EXPECT_EQ(form.FontHeight, 11);
  EXPECT_EQ(form.Icon, ui::Artwork::Icon);
  EXPECT_EQ(form.Image1.Picture, ui::Artwork::Background);
  EXPECT_EQ(form.Label1.Color, ui::kWhite);
  EXPECT_TRUE(form.Label1.AutoSize);

  // 1103 empty lines: 1103 line breaks and the empty remainder.
  EXPECT_EQ(form.Memo2.Lines.Count(), 1104);
  std::string breaks;
  for (int i = 0; i < 1103; ++i) breaks += "\r\n";
  EXPECT_EQ(form.Memo2.Lines.Text(), breaks);
  EXPECT_TRUE(form.Memo2.ReadOnly);
  EXPECT_EQ(form.Memo2.ScrollBars, ui::TScrollStyle::Both);

  const std::vector<std::string> instructions = {
      "Um VT2: Qorvane zu installieren, w\xE4hle bitte ",
      "zun\xE4"
      "chst das Verzeichnis, in dem VT2 ",
      "installiert ist.",
      "Klicke dazu auf \"Verzeichnis ausw\xE4hlen\" und ",
      "\xF6"
      "ffne die vt2.exe aus deinem VT2-Verzeichnis.",
      "Danach kann mit der Installation begonnen ",
      "werden.",
  };
  ASSERT_EQ(form.Memo1.Lines.Count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(form.Memo1.Lines[i], instructions[i]);

  EXPECT_EQ(form.OpenDialog1.Filter, "Veltragon 2 (vt2.exe)|vt2.exe");
  EXPECT_TRUE(form.OpenDialog1.HideReadOnly);
  EXPECT_EQ(form.ApplicationTitle, "vt2_qor");
}

TEST(FrontendLayout, ProgramTitleIsNameUpToFirstDotRestLowerCase) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\Spiele\\VT2QOR.EXE", "Vt2qor"}, {"C:\\Spiele\\vt2_qor.exe", "vt2_qor"},
      {"D:\\Setup.Program.exe", "Setup"},   {"\\opt\\kit\\INSTALL", "Install"},
      {"C:\\\xC4RGER.EXE", "\xC4rger"},  // code page 1252 letters fold too
      {"C:\\\xD6L\xDC.exe", "\xD6l\xFC"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::ProgramTitle(c.path), c.title) << c.path;
}

TEST(FrontendLayout, PathSplitting) {
  const struct {
    const char* text;
    const char* folder;
    const char* name;
  } cases[] = {
      {"Data\\Maps\\a.dat", "Data\\Maps", "a.dat"},
      {"a.dat", "", "a.dat"},
      {"", "", ""},
      {"Data\\", "Data", ""},
      {"\\a.dat", "", "a.dat"},
      {"C:\\vt2_qor.exe", "C:", "vt2_qor.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::SplitLastComponent(c.text),
              (std::pair<std::string, std::string>{c.folder, c.name}))
        << c.text;
    EXPECT_EQ(app::FolderOfPath(c.text), c.folder) << c.text;
  }
}

}  // namespace
}  // namespace frontend_test
