// The installer's main window: its controls, the front end's shared state and the handlers of
// the four screens (main, folder, installation progress, uninstallation progress).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/RunJournal.h"
#include "platform/os/Os.h"
#include "platform/ui/Ui.h"

namespace app {

// Number of line slots the progress log starts with: 1103 line breaks give slots 0 to 1103. A run
// with more lines adds slots, so that its last line, the closing one, is always in the log.
inline constexpr int kLogSlots = 1104;

// How an installation or uninstallation run ended: every line done, some lines failed or were
// skipped, or the run was ended by an error. The console mode's exit code follows it.
enum class RunOutcome { NotRun, Complete, Incomplete, Failed };

// The values of ErrorState; every one but kNone selects a message of errormess.
namespace error_state {
inline constexpr std::int32_t kNone = 0;
// The last selection named no vt2.exe, or left the game folder empty.
inline constexpr std::int32_t kNoGameSelected = 1;
inline constexpr std::int32_t kWrongRelease = 2;
inline constexpr std::int32_t kArchiveMissing = 3;
inline constexpr std::int32_t kNotEnoughSpace = 4;
inline constexpr std::int32_t kManifestMissingForInstall = 5;
inline constexpr std::int32_t kManifestMissingForUninstall = 6;
inline constexpr std::int32_t kRecordMissing = 7;
// Another run holds the game folder or the installer folder.
inline constexpr std::int32_t kRunInProgress = 8;
// The install record lists moved files, but the game folder it names holds no backup tree or
// journal of this installer folder.
inline constexpr std::int32_t kRecordDoesNotFit = 9;
// An installation is there already: this installer folder's record, or a journal in the game
// folder.
inline constexpr std::int32_t kAlreadyInstalled = 10;
// The game folder the install record names is gone (moved or renamed, say).
inline constexpr std::int32_t kGameFolderMissing = 11;
// The game folder holds the journal of another installer folder, which is still there.
inline constexpr std::int32_t kOtherInstallerFolder = 12;
// The game folder holds a backup folder with something in it that no installation of this
// installer put there.
inline constexpr std::int32_t kForeignBackup = 13;
// The installer folder cannot be written: no record can be kept there.
inline constexpr std::int32_t kInstallerFolderReadOnly = 14;
// The game folder holds a journal whose files this manifest does not name.
inline constexpr std::int32_t kNotThisAddOn = 15;
// The game folder chosen for an uninstallation holds no installation of this installer folder.
inline constexpr std::int32_t kNoInstallationInChosenFolder = 16;
// A path the installation would use is longer than Windows takes (TForm1::TooLongPath).
inline constexpr std::int32_t kPathTooLong = 17;
}  // namespace error_state

// A path too long for the run: the path, its length and the most it may have, in characters as
// Windows counts them (plat::PathLength).
struct TooLongPath {
  std::string path;
  std::size_t length = 0;
  std::size_t limit = 0;
};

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
  // One of the error_state values.
  std::int32_t ErrorState = error_state::kNone;
  // The end of the last run; NotRun until a run has started.
  RunOutcome LastRun = RunOutcome::NotRun;
  // Whether init, finding that the last run in this installer folder was cut short, asks
  // whether to uninstall now (the window); the console mode only reports it.
  bool OfferUndoAtStart = true;
  // What init found of a run cut short: the text of its box, empty when there was none.
  const std::string& InterruptedRun() const { return interruptedRun_; }

  // Main window and screens. init also says so when another run holds the installer folder, and
  // leaves ErrorState at kRunInProgress then.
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
  // ErrorState := kPathTooLong, with TooLong naming the path, when a path the installation
  // would use is too long: first the installer's own files and GameDir\vt2.exe, before any
  // other check reads them; with the manifest (manifestLines), every file and folder its lines
  // lead to in the game folder and the backup tree. False then.
  bool CheckPathLengths(bool manifestLines);
  TooLongPath TooLong;

  // Installation run.
  void startinst();
  void GoThruFileList();

  // Uninstallation run.
  void uninstall();
  // Without an install record here: the installation found in the game folder that the
  // file-open dialog names, undone from this installer folder where its own cannot undo it any
  // more (as the installation offers it).
  void UndoInstallationFound();
  void CheckUninstallFiles();
  void delete_qor();

  // Progress log: replaces the text of one slot, adding slots up to it when it lies beyond the
  // last; a negative slot is dropped.
  void WriteLog(int slot, std::string text);
  // Empties the log in one step: kLogSlots empty slots, the slots a long run added gone.
  void ClearLog();

  // Whether the last selection named a file "vt2.exe" (any case); false after init.
  bool SelectionNamesGame() const { return selectionNamedGame_; }

 private:
  // How the uninstallation undoes what the record and the game folder show.
  enum class UndoWay {
    Journal,      // a journal of the installation is followed
    Unannounced,  // no journal: the record, the backup tree and the archive tell what to undo
    Nothing,      // nothing was moved or made: only the run's own leftovers go
  };

  void CloseRunFiles();
  // Takes the run lock on the installer folder and the game folder (when it exists, for an
  // uninstallation); false with ErrorState kRunInProgress when another run holds one.
  bool LockRunFolders(plat::FolderLock& lock, bool gameFolderMayBeMissing);
  // The installer folder's side of an installation, before anything in the game folder
  // changes: its id, the journal's copy and the record's first line, on the disk. False with
  // ErrorState kInstallerFolderReadOnly when the folder cannot be written; nothing is left then.
  bool PrepareInstallerFolder();
  // The uninstallation after its confirmation: lock, checks, the choice of what to follow, and
  // the run; a record that does not fit its game folder lets the user choose the folder.
  void RunUninstall();
  // Reads the record (open in RecordFile), the manifest and the journals and decides the undo
  // plan; false with the ErrorState of the refusal when what it finds does not fit the record.
  bool ChooseUndoWay();
  // An installation finds a journal in the game folder: undoing it is offered where its own
  // installer folder cannot, else the message says where.
  void OfferUndoOfJournalFound();
  // The plan for a journal found in the game folder that no record of this installer folder
  // leads to: false with the ErrorState of the refusal when it cannot be followed from here.
  bool PlanJournalOfElsewhere(const JournalContents& journal);
  // The file-open dialog for the game folder an installation was moved with; true when the
  // chosen folder holds this installer folder's journal, which the plan then follows.
  bool ChooseMovedGameFolder(plat::FolderLock& lock);
  // Whether the journal was written from this installer folder (by its id, the journal's copy
  // here, or its path).
  bool WrittenHere(const JournalContents& journal, const JournalContents& mirror) const;
  // Plans to follow a journal written here: the better of its two copies when the copy beside
  // the record is of the same installation, else the game folder's.
  void FollowJournalWrittenHere(const JournalContents& journal, const JournalContents& mirror);
  void FinishUninstall();
  // Looks for a run cut short in this installer folder and offers the uninstallation.
  void OfferUndoOfInterruptedRun();
  void RemoveJournalCopyLeftAlone();

  std::string programPath_;
  bool selectionNamedGame_ = false;
  std::string interruptedRun_;
  // A path a message names (MessageFor).
  std::string messagePath_;
  // Open text files of a run; the uninstallation opens them in its check and reads them before
  // its run.
  std::unique_ptr<installfiles::TextFileReader> RecordFile;
  std::unique_ptr<installfiles::TextFileReader> ManifestFile;
  std::unique_ptr<installfiles::TextFileWriter> RecordWriter;
  std::unique_ptr<JournalWriter> MirrorWriter;
  // The installation found an empty backup folder, which stays; this installer folder's id.
  bool backupFolderFound_ = false;
  std::string installerId_;
  // The uninstallation's plan and what it read for it.
  UndoWay undoWay_ = UndoWay::Nothing;
  bool recordHeadComplete_ = false;
  std::string recordHead_;
  // The entries to follow; uncertain when the journal lost some (damaged): the record, the
  // backup tree and the archive then tell the rest.
  std::vector<JournalEntry> journalEntries_;
  bool uncertain_ = false;
  bool keepBackupFolder_ = false;
  // The journal files to mark and delete: in the game folder, beside the record.
  bool gameJournalPresent_ = false;
  bool mirrorPresent_ = false;
  std::vector<std::string> recordLines_;
  std::vector<std::string> manifestLines_;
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
