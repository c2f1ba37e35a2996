// The main window's construction: the form, its controls at their places with their texts,
// tab order and first states, and the helpers shared by the screens and runs.
#include "app/vt2qor.h"

#include <string_view>
#include <vector>

#include "installfiles/InstallFiles.h"

namespace app {

namespace {

const char* const kInstructionLines[] = {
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

// Lower case for code page 1252 letters: ASCII, the Latin-1 range and the four letters of
// 0x8A-0x9F that have a lower-case partner.
char LowerCp1252(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
    return static_cast<char>(byte + 0x20);
  switch (byte) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
      return static_cast<char>(byte + 0x10);
    case 0x9F:
      return static_cast<char>(0xFF);
    default:
      return c;
  }
}

void PlaceButton(ui::TButton& button, int left, int top, int width, const char* caption,
                 int tabOrder) {
  button.SetBounds(left, top, width, 25);
  button.Caption = caption;
  button.TabOrder = tabOrder;
}

}  // namespace

TForm1::TForm1(ui::Backend& backend, std::string programPath)
    : ui::TForm(backend), programPath_(std::move(programPath)) {
  Caption = "Veltragon 2 Qorvane";
  Left = 206;
  Top = 138;
  ClientWidth = 657;
  ClientHeight = 498;
  BorderStyle = ui::TBorderStyle::ToolWindow;
  Color = ui::kBlack;
  FontName = "MS Sans Serif";
  FontHeight = 11;
  Icon = ui::Artwork::Icon;
  ApplicationTitle = ProgramTitle(programPath_);

  Label1.SetBounds(64, 32, 114, 13);
  Label1.Caption = "Installationsverzeichnis: ";
  Label1.Color = ui::kWhite;
  Label1.AutoSize = true;
  Label1.Visible = false;

  Image1.SetBounds(8, 8, 649, 497);
  Image1.Picture = ui::Artwork::Background;

  Memo2.SetBounds(168, 176, 313, 225);
  Memo2.ReadOnly = true;
  Memo2.ScrollBars = ui::TScrollStyle::Both;
  Memo2.Lines.Assign(std::vector<std::string>(kLogSlots));
  Memo2.TabOrder = 10;
  Memo2.Visible = false;

  Memo1.SetBounds(16, 344, 225, 137);
  Memo1.Lines.Assign(
      std::vector<std::string>(std::begin(kInstructionLines), std::end(kInstructionLines)));
  Memo1.Enabled = false;
  Memo1.TabOrder = 9;
  Memo1.Visible = false;

  // Tab goes down the column of the main screen as it is drawn: "deinstallieren" lies below
  // "Das Team".
  PlaceButton(Button1, 16, 280, 225, "VT2 Qorvane installieren", 0);
  PlaceButton(Button2, 16, 312, 225, "VT2 Qorvane starten", 1);
  PlaceButton(Button3, 16, 408, 225, "VT2 Qorvane deinstallieren", 4);
  PlaceButton(Button4, 16, 344, 225, "Readme lesen", 2);
  PlaceButton(Button5, 16, 376, 225, "Das Team", 3);
  PlaceButton(Button6, 16, 440, 225, "Beenden", 5);
  PlaceButton(Button7, 192, 56, 217, "Verzeichnis ausw\xE4hlen", 6);
  PlaceButton(Button8, 192, 88, 217, "Installation beginnen", 7);
  PlaceButton(Button9, 224, 136, 145, "Abbruch", 8);
  PlaceButton(Button10, 288, 408, 75, "OK", 11);
  for (ui::TButton* hidden : {&Button7, &Button8, &Button9, &Button10}) hidden->Visible = false;

  // The filter's description is what the choosers show: the game's name with its file's.
  OpenDialog1.Filter = "Veltragon 2 (vt2.exe)|vt2.exe";
  OpenDialog1.HideReadOnly = true;

  Button1.OnClick = [this] { install(); };
  Button2.OnClick = [this] { start_qor(); };
  Button3.OnClick = [this] { uninstall(); };
  Button4.OnClick = [this] { show_readme(); };
  Button5.OnClick = [this] { show_team(); };
  Button6.OnClick = [this] { end_prog(); };
  Button7.OnClick = [this] { getdirectory(); };
  Button8.OnClick = [this] { startinst(); };
  Button9.OnClick = [this] { cancel_install(); };
  Button10.OnClick = [this] { end_install(); };
  OnActivate = [this] { init(); };

  for (ui::TControl* control : std::initializer_list<ui::TControl*>{
           &Label1, &Image1, &Memo2, &Memo1, &Button1, &Button2, &Button3, &Button4, &Button5,
           &Button6, &Button7, &Button8, &Button9, &Button10})
    AddControl(*control);
}

TForm1::~TForm1() = default;

void TForm1::WriteLog(int slot, std::string text) {
  Memo2.Lines.Set(slot, std::move(text));
}

// Every slot, not only those a short run fills: lines of an earlier, longer run would otherwise
// follow the closing line of the next.
void TForm1::ClearLog() {
  Memo2.Lines.Assign(std::vector<std::string>(kLogSlots));
}

void TForm1::CloseRunFiles() {
  RecordFile.reset();
  ManifestFile.reset();
  RecordWriter.reset();
}

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::pair<std::string, std::string> SplitLastComponent(const std::string& text) {
  const auto slash = text.rfind('\\');
  if (slash == std::string::npos) return {std::string(), text};
  return {text.substr(0, slash), text.substr(slash + 1)};
}

FirstComponent SplitFirstComponent(const std::string& text) {
  const auto slash = text.find('\\');
  if (slash == std::string::npos) return {text, std::string(), true};
  return {text.substr(0, slash), text.substr(slash + 1), slash + 1 == text.size()};
}

std::string ProgramTitle(const std::string& programPath) {
  const auto separator = programPath.find_last_of("\\/:");
  std::string title =
      separator == std::string::npos ? programPath : programPath.substr(separator + 1);
  title = title.substr(0, title.find('.'));
  // An escaped character (one beyond code page 1252) keeps its case: its digits are no letters.
  for (size_t i = 1; i < title.size(); ++i) {
    if (title[i] == plat::kEscape && i + plat::kEscapeLength <= title.size())
      i += plat::kEscapeLength - 1;
    else
      title[i] = LowerCp1252(title[i]);
  }
  return title;
}

}  // namespace app
