// Start-up state, the screen changes, the numbered messages and the four simple commands.
#include <memory>

#include "app/vt2qor.h"
#include "fileservices/Errors.h"
#include "fileservices/FmxUtils.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"

namespace app {

using installfiles::ArchiveName;
using installfiles::JoinPath;
using installfiles::ManifestName;
using installfiles::RecordName;
using installfiles::TextFileReader;

namespace {

// Windows SW_SHOW: activate the window and show it in its current size and position.
constexpr std::int32_t kShowWindow = 5;

// Two-line messages join their lines with LF then CR.
constexpr const char* kBreak = "\n\r";

std::string MessageFor(std::int32_t state) {
  using namespace error_state;
  switch (state) {
    case kNoGameSelected:
      return "Bitte w\xE4hle die vt2.exe aus deinem VT2-Verzeichnis aus.";
    case kWrongRelease:
      return std::string("VT2 Qorvane ben\xF6tigt Version 1.05 von Veltragon 2.") + kBreak +
             "Die angegebene vt2.exe stammt aus einer anderen Version.";
    case kArchiveMissing:
      return "vt2qor.zip konnte nicht gefunden werden! Installation abgebrochen!";
    case kNotEnoughSpace:
      return "Nicht gen\xFCgend freier Speicherplatz auf dem Ziellaufwerk!";
    case kManifestMissingForInstall:
      return std::string(
                 "Die Datei files.qor, die die zur Installation ben\xF6tigten "
                 "Informationen enth\xE4lt, konnte nicht gefunden werden.") +
             kBreak + "Installation abgebrochen!";
    case kManifestMissingForUninstall:
      return std::string("Die Datei files.qor konnte nicht gefunden werden.") + kBreak +
             "Deinstallation abgebrochen!";
    case kRecordMissing:
      return std::string("Die Datei vt2qor.ini konnte nicht gefunden werden.") + kBreak +
             "Deinstallation abgebrochen!";
    case kRunInProgress:
      return std::string(
                 "VT2 Qorvane wird gerade in einem anderen Fenster installiert oder "
                 "deinstalliert.") +
             kBreak + "Bitte warte, bis es fertig ist, und versuche es dann noch einmal.";
    case kRecordDoesNotFit:
      return std::string(
                 "Die Datei vt2qor.ini passt nicht zu dem Spielverzeichnis, das in ihr steht: "
                 "Dort gibt es keine Sicherung dieser Installation.") +
             kBreak + "Es wurde nichts gel\xF6scht. Deinstallation abgebrochen!";
    case kAlreadyInstalled:
      return std::string("VT2 Qorvane ist bereits installiert.") + kBreak +
             "Deinstalliere es zuerst mit dem Installationsprogramm, mit dem du es installiert "
             "hast.";
    default:
      return std::string();
  }
}

}  // namespace

void TForm1::init() {
  InstallerDir = FolderOfPath(programPath_);
  RecordPath = JoinPath(InstallerDir, RecordName);
  ManifestPath = JoinPath(InstallerDir, ManifestName);
  ArchivePath = JoinPath(InstallerDir, ArchiveName);
  GameDir.clear();
  OpenDialog1.FileName.clear();
  ErrorState = error_state::kNoGameSelected;
  selectionNamedGame_ = false;
  ClearLog();

  std::unique_ptr<TextFileReader> record;
  try {
    record = std::make_unique<TextFileReader>(RecordPath);
  } catch (const plat::EInOutError&) {
    Button2.Enabled = false;
    Button3.Enabled = false;
    return;
  }
  GameDir = record->ReadLine();
  Button1.Enabled = false;
  record->Close();
}

void TForm1::errormess() {
  backend().ShowMessage(ApplicationTitle, MessageFor(ErrorState));
}

void TForm1::install() {
  for (ui::TButton* button : {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6})
    button->Hide();
  Label1.Show();
  Button7.Show();
  Button7.Enabled = true;
  Button8.Show();
  Button8.Enabled = false;
  Button9.Show();
  Button9.Enabled = true;
  Memo1.Show();
  Label1.Caption = "Installationsverzeichnis: ";
}

void TForm1::cancel_install() {
  for (ui::TButton* button : {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6})
    button->Show();
  for (ui::TControl* control :
       std::initializer_list<ui::TControl*>{&Label1, &Button7, &Button8, &Button9, &Memo1, &Memo2})
    control->Hide();
}

void TForm1::end_install() {
  Memo2.Hide();
  Button10.Hide();
  for (ui::TButton* button : {&Button1, &Button2, &Button3}) {
    button->Show();
    button->Enabled = true;
  }
  if (const plat::ErrorCode code = plat::SetCurrentFolder(InstallerDir); code != plat::kOk)
    throw plat::EInOutError(code);
  cancel_install();
  init();
}

void TForm1::show_team() {
  backend().ShowMessage(ApplicationTitle, std::string("Das Team:") + kBreak +
                                              "Mira Holtkamp, Jonas Brenner, Lea Vo\xDF"
                                              "berg und Tarek Ilgun");
}

void TForm1::show_readme() {
  fileservices::OpenWithShell("readme.htm", "", InstallerDir, kShowWindow);
}

void TForm1::start_qor() {
  fileservices::OpenWithShell("vt2.exe", "", GameDir, kShowWindow);
}

void TForm1::end_prog() {
  Close();
}

}  // namespace app
