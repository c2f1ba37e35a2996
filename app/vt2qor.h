// The installer's main window: its controls, the front end's shared state and the handlers of
// the four screens (main, folder, installation progress, uninstallation progress).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/Ui.h"

namespace app {

class TextFileReader;
class TextFileWriter;

// Number of line slots of the progress log: 1103 line breaks give slots 0 to 1103.
inline constexpr int kLogSlots = 1104;

// How an installation or uninstallation run ended: every line done, some lines failed or were
// skipped, or the run was ended by an error. The console mode's exit code follows it.
enum class RunOutcome { NotRun, Complete, Incomplete, Failed };

class TForm1 : public ui::TForm {
 public:
  // programPath: full path of the running program file in Windows form; its folder is the
  // installer's folder.
  TForm1(ui::Backend& backend, std::string programPath);
  ~TForm1() override;

  // Controls, in creation order.
  ui::TLabel Label1{"Label1"};
  ui::TImage Image1{"Image1"};
  ui::TMemo Memo2{"Memo2"};
  ui::TMemo Memo1{"Memo1"};
  ui::TButton Button1{"Button1"};
  ui::TButton Button2{"Button2"};
  ui::TButton Button3{"Button3"};
  ui::TButton Button4{"Button4"};
  ui::TButton Button5{"Button5"};
  ui::TButton Button6{"Button6"};
  ui::TButton Button7{"Button7"};
  ui::TButton Button8{"Button8"};
  ui::TButton Button9{"Button9"};
  ui::TButton Button10{"Button10"};
  ui::TOpenDialog OpenDialog1{*this};

  // Shared front-end state.
  std::string InstallerDir;
  std::string RecordPath;
  std::string ManifestPath;
  std::string ArchivePath;
  std::string GameDir;
  // 0: none; 1 to 7 select a message of errormess.
  std::int32_t ErrorState = 0;
  // The end of the last run; NotRun until a run has started.
  RunOutcome LastRun = RunOutcome::NotRun;

  // Main window and screens.
  void init();
  void errormess();
  void install();
  void cancel_install();
  void end_install();
  void show_team();
  void show_readme();
  void start_qor();
  void end_prog();

  // Game folder selection and release check.
  void getdirectory();
  // ErrorState := 0 for the supported release of GameDir\vt2.exe, 2 for any other; 1 when the
  // last selection did not name a vt2.exe or left GameDir empty.
  void CheckGameRelease();

  // Installation run.
  void startinst();
  void GoThruFileList();
  void BackupOriginal(const std::string& rel);

  // Uninstallation run.
  void uninstall();
  void CheckUninstallFiles();
  void delete_qor();
  void RestoreOriginal(const std::string& dir, const std::string& rel);

  // Progress log: replaces the text of one slot; a slot outside 0..1103 is dropped.
  void WriteLog(int slot, std::string text);
  // Empties slots 1 to 1100.
  void ClearLog();

  // Whether the last selection named a file "vt2.exe" (any case); false after init.
  bool SelectionNamesGame() const { return selectionNamedGame_; }

 private:
  void CloseRunFiles();

  std::string programPath_;
  bool selectionNamedGame_ = false;
  // Open text files of a run; the uninstallation opens them in its check and reads them in
  // its run.
  std::unique_ptr<TextFileReader> RecordFile;
  std::unique_ptr<TextFileReader> ManifestFile;
  std::unique_ptr<TextFileWriter> RecordWriter;
};

// The characters of path before its last '\'; empty when it has none.
std::string FolderOfPath(const std::string& path);

// Folder part (before the last '\', empty when there is none) and name part (after it, the
// whole text when there is none).
std::pair<std::string, std::string> SplitLastComponent(const std::string& text);

// head: the characters before the first '\'; rest: those after it (empty when there is none);
// last: true when text holds no '\' or its first '\' is its final character.
struct FirstComponent {
  std::string head;
  std::string rest;
  bool last = true;
};
FirstComponent SplitFirstComponent(const std::string& text);

// The program title: the program file's name up to its first '.', every character after the
// first in lower case.
std::string ProgramTitle(const std::string& programPath);

}  // namespace app
