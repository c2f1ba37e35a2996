// The run journal: an installation's write-ahead log, followed by the uninstallation, which
// trusts it over every other file. It is kept twice, with the same lines: in the backup folder
// (gameDir\qorbackup\vt2qor.jnl), where any installer folder of the add-on finds it, and beside
// the install record (installerDir\vt2qor.jnl), where it survives a game folder that was moved
// or a journal there that was deleted or damaged.
//
// A text file of lines "K TEXT HHHHHHHH" + CR LF: the kind letter K, the line's text, and the
// FNV-1a hash (32 bits, 8 upper-case hex digits) of "K TEXT". The head names the installer folder
// that wrote the journal (its id, then its path) and, when so, that the backup folder was there
// before; every later line is an intent, written and flushed to the disk before the file
// operations it announces, or a mark of the run's progress. A last line without its line end or
// with a wrong hash was cut short by a crash or a full disk: its operations never ran, and readers
// ignore it. A wrong line with lines after it was damaged after it was written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installfiles/InstallFiles.h"

namespace app {

enum class JournalKind : char {
  // The head.
  Installer = 'I',          // the id of the installer folder (vt2qor.id) whose run wrote it
  InstallerFolder = 'P',    // that installer folder's path
  BackupFolderFound = 'B',  // the backup folder was there, empty, before: it stays
  // Intents.
  Folder = 'D',  // a game sub-folder (path relative to the game folder) about to be made
  Moved = 'M',   // the game's file rel is about to be moved to qorbackup\rel (under its own name)
  Kept = 'K',    // qorbackup\rel already held an original; it is kept as rel's original
  New = 'N',     // the game had no file rel; the add-on's file will be new
  // Marks.
  Ended = 'E',           // the installation ran to its end, and all it wrote is on the disk
  UninstallBegun = 'U',  // an uninstallation began: from here the game folder goes back
};

struct JournalEntry {
  JournalKind kind;
  std::string text;
  bool operator==(const JournalEntry&) const = default;
};

// The journal line of an entry, without its line end.
std::string JournalLine(const JournalEntry& entry);
// The entry of a line without its line end; false for a line that is damaged.
bool ParseJournalLine(std::string_view line, JournalEntry& entry);

struct JournalContents {
  bool present = false;
  // The head: the installer id (empty when the first line is not a valid one), the installer
  // folder's path (empty when the journal names none), and whether the backup folder was found.
  std::string installerId;
  std::string installerFolder;
  bool backupFolderFound = false;
  // The valid intents, in order.
  std::vector<JournalEntry> entries;
  bool ended = false;
  bool uninstallBegun = false;
  // A line that is not valid has valid lines after it, or the first line is not the head:
  // something the journal once said is lost.
  bool damaged = false;

  // Whether the installation got as far as announcing anything.
  bool Announced() const { return !entries.empty() || ended; }
};
// Reads the journal at path; a missing journal is not present. Raises
// plat::EInOutError when it exists but cannot be read.
JournalContents ReadJournal(const std::string& path);

// The head lines of a new journal.
std::vector<JournalEntry> JournalHead(const std::string& installerId,
                                      const std::string& installerDir, bool backupFolderFound);

// Writes a new journal. Intents are collected with Add and made durable together by Commit.
class JournalWriter {
 public:
  // Creates the journal and writes its head to the disk; mode New fails when one exists.
  // Raises plat::EInOutError.
  JournalWriter(const std::string& path, installfiles::TextFileWriter::Mode mode,
                const std::vector<JournalEntry>& head);
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  void Add(const JournalEntry& entry);
  // Writes the intents added since the last commit and flushes them to the disk. Raises
  // plat::EInOutError (kDiskFull on a full disk).
  void Commit();
  void Close();

 private:
  installfiles::TextFileWriter file_;
};

// Appends one line to an existing journal and flushes it; a last line cut short is cut off
// first, so that the new line does not make it look damaged. Nothing when there is no journal.
// Raises plat::EInOutError.
void AppendToJournal(const std::string& path, const JournalEntry& entry);

// The installer folder's id: 32 hex digits in the file vt2qor.id beside the install record,
// made once and kept, so that a journal tells which installer folder's run wrote it even after
// the folder was moved or its drive renamed. Empty when there is no valid id.
std::string ReadInstallerId(const std::string& installerDir);
// The id, made and flushed to the disk first when there is none. Raises
// plat::EInOutError.
std::string EnsureInstallerId(const std::string& installerDir);

}  // namespace app
