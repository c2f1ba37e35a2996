#include "app/ConsoleMode.h"

namespace app {

namespace {

// Messages of errormess: no vt2.exe chosen from a game folder; the install record missing
// before an uninstallation.
constexpr std::int32_t kNoGameChosen = 1;
constexpr std::int32_t kRecordMissing = 7;

const char* const kAlreadyInstalled =
    "VT2 Qorvane ist bereits installiert (vt2qor.ini ist vorhanden).\n\r"
    "Installation abgebrochen!";

// What the command's clicks came to: a run decides by how it ended; without a run, something
// refused before anything was changed.
int ExitCodeOf(const TForm1& form) {
  switch (form.LastRun) {
    case RunOutcome::Complete:
      return kExitSuccess;
    case RunOutcome::Incomplete:
    case RunOutcome::Failed:
      return kExitFailed;
    case RunOutcome::NotRun:
      break;
  }
  return kExitRefused;
}

int Install(const std::string& gameExecutable, ui::ConsoleBackend& backend, TForm1& form) {
  // "VT2 Qorvane installieren" is disabled while an install record exists.
  if (!backend.ClickControl(form, form.Button1)) {
    backend.ShowMessage(form.ApplicationTitle, kAlreadyInstalled);
    return kExitRefused;
  }
  backend.ChooseFile(gameExecutable);
  backend.ClickControl(form, form.Button7);  // "Verzeichnis auswählen"
  // "Installation beginnen" stays disabled when the choice gave no game folder.
  if (!backend.ClickControl(form, form.Button8)) {
    form.ErrorState = kNoGameChosen;
    form.errormess();
    return kExitRefused;
  }
  return ExitCodeOf(form);
}

int Uninstall(const std::string& gameExecutable, ui::ConsoleBackend& backend, TForm1& form) {
  // The path answers the file-open dialog the uninstallation shows when it asks for the game
  // folder.
  if (!gameExecutable.empty()) backend.ChooseFile(gameExecutable);
  // "VT2 Qorvane deinstallieren" is disabled while there is no install record: the message the
  // uninstallation's own check gives for a missing record, unless the game folder named holds
  // an installation that can be undone from here.
  if (!form.Button3.Enabled) {
    if (!gameExecutable.empty()) {
      backend.AnswerConfirm(true);  // "von hier aus rückgängig machen?"
      form.Dispatch([&] { form.UndoInstallationFound(); });
      if (form.LastRun != RunOutcome::NotRun) return ExitCodeOf(form);
    } else {
      form.ErrorState = kRecordMissing;
      form.errormess();
    }
    return kExitRefused;
  }
  backend.AnswerConfirm(true);  // the command is the answer to "wirklich deinstallieren?"
  backend.ClickControl(form, form.Button3);
  return ExitCodeOf(form);
}

}  // namespace

std::optional<ConsoleRequest> ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
    return ConsoleRequest{ConsoleCommand::Help, {}};
  if (arguments.size() == 1 && arguments[0] == "--uninstall")
    return ConsoleRequest{ConsoleCommand::Uninstall, {}};
  if (arguments.size() == 2 && arguments[0] == "--uninstall" && !arguments[1].empty())
    return ConsoleRequest{ConsoleCommand::Uninstall, arguments[1]};
  if (arguments.size() == 2 && arguments[0] == "--install" && !arguments[1].empty())
    return ConsoleRequest{ConsoleCommand::Install, arguments[1]};
  return std::nullopt;
}

std::string ConsoleHelp() {
  return "Aufruf: vt2_qor [--install PFAD\\ZUR\\vt2.exe | --uninstall [PFAD\\ZUR\\vt2.exe] | "
         "--help]\n"
         "Ohne Angabe \xF6"
         "ffnet sich das Installationsfenster.\n"
         "\n"
         "  --install PFAD  installiert VT2 Qorvane in das Verzeichnis der angegebenen vt2.exe,\n"
         "                  ohne Fenster und ohne R\xFC"
         "ckfragen\n"
         "  --uninstall     deinstalliert VT2 Qorvane und stellt die Original-Dateien wieder\n"
         "                  her; der Aufruf ist die Best\xE4tigung\n"
         "  --uninstall PFAD  ebenso; PFAD (die vt2.exe des Spielverzeichnisses) gilt, wenn\n"
         "                  das Spielverzeichnis verschoben wurde oder VT2 Qorvane mit einem\n"
         "                  Installationsprogramm installiert wurde, das es nicht mehr gibt\n"
         "  --help          zeigt diese Hilfe\n"
         "\n"
         "Meldungen erscheinen auf der Standardfehlerausgabe, das Protokoll des Laufs Zeile\n"
         "f\xFCr Zeile auf der Standardausgabe.\n"
         "\n"
         "R\xFC"
         "ckgabewert:\n"
         "  0  Erfolg\n"
         "  1  eine Pr\xFC"
         "fung hat abgelehnt; nichts wurde ge\xE4ndert\n"
         "  2  der Lauf ist fehlgeschlagen oder unvollst\xE4ndig";
}

int RunConsole(const std::vector<std::string>& arguments, ui::ConsoleBackend& backend,
               const std::string& programPath) {
  const std::optional<ConsoleRequest> request = ParseCommandLine(arguments);
  if (!request) {
    backend.WriteErr(ConsoleHelp());
    return kExitRefused;
  }
  if (request->command == ConsoleCommand::Help) {
    backend.WriteOut(ConsoleHelp());
    return kExitSuccess;
  }
  TForm1 form(backend, programPath);
  // The command decides what runs; a run cut short before is reported, not asked about.
  form.OfferUndoAtStart = false;
  backend.Run(form);
  // Another run holds the installer folder; the window's start has said so.
  if (form.ErrorState == error_state::kRunInProgress) return kExitRefused;
  if (!form.InterruptedRun().empty())
    backend.WriteErr(form.ApplicationTitle + ": " + form.InterruptedRun());
  // The run itself takes whatever guards it (the game folder's run lock among them); a guard
  // that refuses shows its message before the run, and the command ends with kExitRefused.
  return request->command == ConsoleCommand::Install
             ? Install(request->gameExecutable, backend, form)
             : Uninstall(request->gameExecutable, backend, form);
}

}  // namespace app
