// Start-up state, the screen changes, the numbered messages and the four simple commands.
#include <memory>

#include "app/RunJournal.h"
#include "app/vt2qor.h"
#include "fileservices/Errors.h"
#include "fileservices/FmxUtils.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"

namespace app {

using installfiles::ArchiveName;
using installfiles::JoinPath;
using installfiles::ManifestName;
using installfiles::MirrorJournalPath;
using installfiles::RecordName;
using installfiles::TextFileReader;

namespace {

// Windows SW_SHOW: activate the window and show it in its current size and position.
constexpr std::int32_t kShowWindow = 5;

// Two-line messages join their lines with LF then CR.
constexpr const char* kBreak = "\n\r";

// path: the folder a message names, where it names one.
std::string MessageFor(std::int32_t state, const std::string& path) {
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
             kBreak +
             "Es wurde nichts gel\xF6scht. Wurde das Spielverzeichnis verschoben, umbenannt "
             "oder ersetzt, so w\xE4hle im n\xE4"
             "chsten Fenster die vt2.exe des Spielverzeichnisses aus, in das VT2 Qorvane "
             "installiert wurde.";
    case kAlreadyInstalled:
      return std::string("VT2 Qorvane ist bereits installiert.") + kBreak +
             "Deinstalliere es zuerst mit dem Installationsprogramm, mit dem du es installiert "
             "hast.";
    case kGameFolderMissing:
      return "Das Spielverzeichnis " + path +
             ", in das VT2 Qorvane installiert wurde, gibt es nicht mehr." + kBreak +
             "Es wurde nichts ver\xE4ndert. Wurde es verschoben oder umbenannt, so w\xE4hle im "
             "n\xE4"
             "chsten Fenster seine vt2.exe am neuen Ort aus.";
    case kOtherInstallerFolder:
      return "VT2 Qorvane wurde in dieses Spielverzeichnis mit dem Installationsprogramm im "
             "Verzeichnis " +
             path + " installiert." + kBreak +
             "Deinstalliere es bitte von dort aus. Es wurde nichts ver\xE4ndert.";
    case kForeignBackup:
      return std::string(
                 "Im Spielverzeichnis gibt es schon einen Ordner qorbackup, der nicht von einer "
                 "Installation mit diesem Programm stammt. Damit keine Datei darin verloren "
                 "geht, wird nicht installiert.") +
             kBreak +
             "Es wurde nichts ver\xE4ndert. Verschiebe den Ordner an einen anderen Ort und "
             "beginne die Installation dann noch einmal.";
    case kInstallerFolderReadOnly:
      return "In das Installationsverzeichnis " + path +
             " kann nicht geschrieben werden. Dort muss die Datei vt2qor.ini angelegt werden, "
             "mit der VT2 Qorvane sp\xE4ter deinstalliert wird." +
             kBreak +
             "Es wurde nichts ver\xE4ndert. Kopiere das Installationsprogramm mit files.qor und "
             "vt2qor.zip in ein Verzeichnis, in das du schreiben darfst, und starte es dort.";
    case kNotThisAddOn:
      return std::string(
                 "Im Spielverzeichnis ist eine Installation, die nicht zu diesem "
                 "Installationsprogramm passt.") +
             kBreak +
             "Deinstalliere sie mit dem Installationsprogramm, mit dem sie gemacht wurde. Es "
             "wurde nichts ver\xE4ndert.";
    case kNoInstallationInChosenFolder:
      return "Im Verzeichnis " + path +
             " gibt es keine Installation von VT2 Qorvane aus diesem Installationsverzeichnis." +
             kBreak + "Es wurde nichts ver\xE4ndert. Deinstallation abgebrochen!";
    default:
      return std::string();
  }
}

// Whether a run's lock holds the folder: it cannot be taken.
bool RunHoldsFolder(const std::string& folder) {
  plat::FolderLock probe;
  return probe.Add(folder) == plat::kSharingViolation;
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
  interruptedRun_.clear();
  ClearLog();
  // An installation or uninstallation of another window or program holds the installer folder:
  // what it leads to is not known before it ends, so the window says that it runs (ErrorState
  // stays kRunInProgress). The buttons settle as the record stands now.
  if (RunHoldsFolder(InstallerDir)) {
    ErrorState = error_state::kRunInProgress;
    errormess();
  }

  std::unique_ptr<TextFileReader> record;
  try {
    record = std::make_unique<TextFileReader>(RecordPath);
  } catch (const plat::EInOutError&) {
    Button2.Enabled = false;
    Button3.Enabled = false;
    RemoveJournalCopyLeftAlone();
    return;
  }
  GameDir = record->ReadLine();
  Button1.Enabled = false;
  record->Close();
  OfferUndoOfInterruptedRun();
}

// A run cut short (a crash, a power cut, an error) leaves the journal's copy beside the record
// without the mark of an installation that ended, or with the mark of an uninstallation that
// began: the main screen would look like a finished installation.
void TForm1::OfferUndoOfInterruptedRun() {
  JournalContents mirror;
  try {
    mirror = ReadJournal(MirrorJournalPath(InstallerDir));
  } catch (const plat::EInOutError&) {
    mirror.present = true;
  }
  if (!mirror.present || (mirror.ended && !mirror.uninstallBegun)) return;
  {
    // A run of another window is not cut short: it is still at work.
    plat::FolderLock probe;
    if (probe.Add(InstallerDir) == plat::kSharingViolation) return;
  }
  interruptedRun_ =
      std::string(mirror.uninstallBegun ? "Die letzte Deinstallation" : "Die letzte Installation") +
      " von VT2 Qorvane in " + GameDir + " wurde nicht zu Ende gef\xFChrt." + kBreak +
      (mirror.uninstallBegun ? "Soll sie jetzt zu Ende gef\xFChrt werden?"
                             : "Soll VT2 Qorvane jetzt deinstalliert werden?") +
      " Dabei werden die Original-Dateien des Spiels wiederhergestellt.";
  if (OfferUndoAtStart && backend().Confirm("Best\xE4tigen", interruptedRun_)) RunUninstall();
}

// Without a record the journal's copy is what a run cut short between the two left: an
// installation before it made the record, an uninstallation after it deleted it. It announces
// nothing that was done, and goes (unless a run of another window is at work here).
void TForm1::RemoveJournalCopyLeftAlone() {
  plat::FolderLock probe;
  if (probe.Add(InstallerDir) != plat::kOk) return;
  const std::string copy = MirrorJournalPath(InstallerDir);
  if (plat::DeleteFile(copy) == plat::kOk) plat::SyncFolder(InstallerDir);
}

void TForm1::errormess() {
  if (ErrorState == error_state::kPathTooLong) {
    backend().ShowMessage(
        ApplicationTitle,
        "Ein Pfad ist mit " + std::to_string(TooLong.length) +
            " Zeichen zu lang (m\xF6glich sind " + std::to_string(TooLong.limit) + "):" + kBreak +
            TooLong.path + kBreak +
            "Bitte verwende ein Verzeichnis mit k\xFCrzerem Pfad. Es wurde nichts ver\xE4ndert." +
            kBreak + "Installation abgebrochen!");
    return;
  }
  backend().ShowMessage(ApplicationTitle, MessageFor(ErrorState, messagePath_));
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
