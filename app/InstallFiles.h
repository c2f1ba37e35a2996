// The installer's own files: the manifest files.qor, the install record vt2qor.ini, the backup
// tree qorbackup, and the text-file rules both files follow.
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

namespace app {

// Names of the files beside the installer and of the backup folder inside the game folder.
inline constexpr const char* ManifestName = "files.qor";
inline constexpr const char* RecordName = "vt2qor.ini";
inline constexpr const char* ArchiveName = "vt2qor.zip";
inline constexpr const char* BackupFolderName = "qorbackup";

// folder + "\" + name.
std::string JoinPath(const std::string& folder, const std::string& name);
// gameDir + "\qorbackup".
std::string BackupFolderPath(const std::string& gameDir);
// gameDir + "\qorbackup\" + rel: where the original of gameDir\rel is kept.
std::string BackupFilePath(const std::string& gameDir, const std::string& rel);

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
  void Close();

 private:
  // Makes at least one byte available; false at the end of the file.
  bool Fill();

  plat::File file_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

// Writes a text file line by line; every line is on the disk when WriteLine returns.
class TextFileWriter {
 public:
  // Creates the file, or empties an existing one; raises plat::EInOutError when it
  // cannot.
  explicit TextFileWriter(const std::string& path);
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // Writes text and CR LF, and flushes them to the disk; raises plat::EInOutError when
  // that fails (101 on a full disk).
  void WriteLine(const std::string& text);
  // Closes the file; raises plat::EInOutError when that fails. Closing twice is harmless.
  void Close();

 private:
  plat::File file_;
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

}  // namespace app
