// The run journal: an installation's write-ahead log, kept in the backup folder
// (gameDir\qorbackup\vt2qor.jnl) and followed by the uninstallation, which trusts it over
// every other file.
//
// A text file of lines "K TEXT HHHHHHHH" + CR LF: the kind letter K, the line's text, and the
// FNV-1a hash (32 bits, 8 upper-case hex digits) of "K TEXT". The first line names the installer
// folder that wrote the journal; every later line is an intent, written and flushed to the disk
// before the file operations it announces. A line without its line end or with a wrong hash
// was cut short by a crash or a full disk: its operations never ran, and readers ignore it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installfiles/InstallFiles.h"

namespace app {

enum class JournalKind : char {
  Installer = 'I',  // the id of the installer folder (vt2qor.id) whose run wrote the journal
  Folder = 'D',     // a game sub-folder (path relative to the game folder) about to be made
  Moved = 'M',      // the game's file rel is about to be moved to qorbackup\rel
  Kept = 'K',       // qorbackup\rel already held an original; it is kept as rel's original
  New = 'N',        // the game had no file rel; the add-on's file will be new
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
  // The first line's installer id; empty when the journal has no valid first line.
  std::string installerId;
  // The valid intents after the first line, in order.
  std::vector<JournalEntry> entries;
};
// Reads the journal at path; a missing journal is not present. Raises
// plat::EInOutError when it exists but cannot be read.
JournalContents ReadJournal(const std::string& path);

// Writes a new journal. Intents are collected with Add and made durable together by Commit.
class JournalWriter {
 public:
  // Creates the journal (failing when one exists) and writes its first line to the disk.
  // Raises plat::EInOutError.
  JournalWriter(const std::string& path, const std::string& installerId);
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

// The installer folder's id: 32 hex digits in the file vt2qor.id beside the install record,
// made once and kept, so that a journal tells which installer folder's run wrote it even after
// the folder was moved or its drive renamed. Empty when there is no valid id.
std::string ReadInstallerId(const std::string& installerDir);
// The id, made and flushed to the disk first when there is none. Raises
// plat::EInOutError.
std::string EnsureInstallerId(const std::string& installerDir);

}  // namespace app
