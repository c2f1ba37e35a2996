// The installer's own files: the manifest files.qor, the install record vt2qor.ini, the backup
// tree qorbackup with the run journal (RunJournal.h), the installer folder's id, the text-file
// rules the files follow, and the one reading of a manifest or record line.
//
// Text files are code page 1252 bytes without a byte-order mark. Written lines end with CR LF.
// On reading, a line ends at a CR, and an LF right after that CR belongs to the line end; a lone
// LF is an ordinary character. A byte 0x1A ends the text as if the file ended there. A last line
// without a line end is read like the others. Lines are taken whole and have no length limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/Os.h"

namespace installfiles {

// Names of the files beside the installer and of the backup folder inside the game folder.
inline constexpr const char* ManifestName = "files.qor";
inline constexpr const char* RecordName = "vt2qor.ini";
inline constexpr const char* ArchiveName = "vt2qor.zip";
inline constexpr const char* BackupFolderName = "qorbackup";
// The run journal, inside the backup folder, and the installer folder's id beside the record.
inline constexpr const char* JournalName = "vt2qor.jnl";
inline constexpr const char* InstallerIdName = "vt2qor.id";

// folder + "\" + name.
std::string JoinPath(const std::string& folder, const std::string& name);
// gameDir + "\qorbackup".
std::string BackupFolderPath(const std::string& gameDir);
// gameDir + "\qorbackup\" + rel: where the original of gameDir\rel is kept.
std::string BackupFilePath(const std::string& gameDir, const std::string& rel);
// gameDir + "\qorbackup\vt2qor.jnl".
std::string JournalPath(const std::string& gameDir);
// installerDir + "\vt2qor.jnl": the journal's copy beside the install record.
std::string MirrorJournalPath(const std::string& installerDir);

// What a manifest or record line names, read the same way by every step that uses it.
enum class LineUse {
  // No component but empty ones and ".": the game folder itself, no file to handle.
  NoFile,
  // Not a file below the game folder: absolute, a drive, "..", a character Windows forbids in a
  // name ('*' and '?' included, and every control character such as NUL), a trailing separator
  // (a folder), or a name inside the backup tree or of the journal. Logged as skipped.
  Invalid,
  File,
};

// Why a line is Invalid. The rule looks at the line in this order and names the first refusal.
enum class LineRefusal {
  None,                // the line names a file, or no file (LineUse::NoFile)
  ControlCharacter,    // a control character, 0x00 to 0x1F
  ForbiddenCharacter,  // one of < > : " | ? *, which Windows refuses in a name
  LeavesGameFolder,    // absolute, a drive, or ".." above the game folder
  NamesFolder,         // a trailing separator
  InstallersOwn,       // inside the backup tree, or named like the journal
};

// The reading of a line: its use and, for an Invalid line, why.
struct LineReading {
  LineUse use = LineUse::File;
  LineRefusal refusal = LineRefusal::None;
  char character = 0;  // the character a ControlCharacter or ForbiddenCharacter refusal names
};
LineReading ReadingOfLine(const std::string& rel);
// ReadingOfLine(rel).use.
LineUse UseOfLine(const std::string& rel);
// The refusal in English words, to follow "the line" or "the name" in a message ("holds the
// character '*', which Windows forbids in names"); an empty text for LineRefusal::None.
std::string RefusalReason(const LineReading& reading);

// A key under which two lines naming the same file compare equal: letters folded to upper case,
// '/' as '\', empty and "." components left out.
std::string FileKey(const std::string& rel);

// Reads a text file line by line.
class TextFileReader {
 public:
  // Opens an existing file for reading; raises plat::EInOutError when it cannot.
  explicit TextFileReader(const std::string& path);
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // True when no byte of the text is left (end of file, or a 0x1A next). A read error raises
  // plat::EInOutError.
  bool Eof();
  // The next line without its line end; an empty text at the end of the text. A read error
  // raises plat::EInOutError.
  std::string ReadLine();
  // Whether the line ReadLine gave last ended with a line end (a cut-off last line does not).
  bool LineEnded() const { return lineEnded_; }
  void Close();

 private:
  // Makes at least one byte available; false at the end of the file.
  bool Fill();

  plat::File file_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool lineEnded_ = false;
};

// Writes a text file line by line. Lines are collected by AddLine and put on the disk together
// by Commit; WriteLine does both for one line.
class TextFileWriter {
 public:
  enum class Mode {
    Replace,  // create the file, or empty an existing one
    New,      // create the file; fail with kFileExists when it exists
  };
  // Raises plat::EInOutError when the file cannot be created.
  explicit TextFileWriter(const std::string& path, Mode mode = Mode::Replace);
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  void AddLine(const std::string& text);
  // Writes the collected lines, each with CR LF, and flushes them to the disk; raises
  // plat::EInOutError when that fails (101 on a full disk). What was written stays:
  // a last line may be cut short.
  void Commit();
  void WriteLine(const std::string& text);
  // Closes the file; raises plat::EInOutError when that fails. Closing twice is harmless.
  void Close();

 private:
  plat::File file_;
  std::string pending_;
};

// The manifest's first line, the disk space the installation needs: optional blanks, an
// optional sign, digits, optionally the decimal separator and more digits, optionally an
// exponent (E or e, optional sign, digits), optional trailing blanks. The value is rounded to
// the nearest whole number, ties to even; values beyond the 64-bit range give its nearest end.
// Raises fileservices::EConvertError for any other text. The decimal separator is the one of the
// user's locale as the environment names it ('.' when that locale is not installed).
std::int64_t ParseRequiredSpace(const std::string& line);
// The same with a given decimal separator.
std::int64_t ParseRequiredSpace(const std::string& line, char decimalSeparator);

}  // namespace installfiles
