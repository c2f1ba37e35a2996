// The operating-system layer: files, folders, attributes, times, free space, launching,
// the program's own path, the tick count and error texts, with Windows semantics on POSIX.
//
// Every path handed in is a code page 1252 byte string in Windows form: '\' and '/' both
// separate components, a leading separator starts at the root, "X:" drive prefixes do not
// resolve. Existing components are matched case-insensitively when the exact name is absent;
// new components are created with the case given. The read-only attribute is enforced here
// (tests run as root, where the kernel would ignore it).
//
// The Windows program builds the Win32 half (win32/) instead: the same calls on the wide-character
// Windows API, where the system itself gives these semantics and drives resolve; what is said
// here of POSIX alone (xdg-open, statvfs, /proc, errno) is done there the Windows way.
//
// Failures are Windows system error codes (ErrorCode), 0 meaning success. This is the only
// code in the program that talks to the OS.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

using ErrorCode = std::uint32_t;

// The Windows codes the program's texts know (see ErrorText).
inline constexpr ErrorCode kOk = 0;
inline constexpr ErrorCode kFileNotFound = 2;
inline constexpr ErrorCode kPathNotFound = 3;  // also: invalid name
inline constexpr ErrorCode kTooManyOpenFiles = 4;
inline constexpr ErrorCode kAccessDenied = 5;
inline constexpr ErrorCode kFileExists = 80;
inline constexpr ErrorCode kReadPastEnd = 100;
inline constexpr ErrorCode kDiskFull = 101;
inline constexpr ErrorCode kInvalidNumber = 106;
// Further Windows codes the layer reports (shown as "I/O-Fehler %d").
inline constexpr ErrorCode kInvalidHandle = 6;      // an operation on a closed File
inline constexpr ErrorCode kSharingViolation = 32;  // FolderLock: another holder has the folder
inline constexpr ErrorCode kInvalidParameter = 87;  // a calendar time that does not exist
inline constexpr ErrorCode kDirNotEmpty = 145;      // RemoveFolder on a folder with entries
inline constexpr ErrorCode kAlreadyExists = 183;    // CreateFolder where the name exists
inline constexpr ErrorCode kStoppedOnLink = 681;  // Folder: a link where a folder was to be entered

// Windows file attribute bits.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
// The path's last component is a symbolic link (on Windows, any link or junction); the other
// bits are those of what it leads to.
inline constexpr std::uint32_t kAttrReparsePoint = 0x400;

// German text for a system error code: 2 "Datei nicht gefunden", 3 "Ungültiger Dateiname",
// 4 "Zu viele Dateien geöffnet", 5 "Dateizugriff verweigert", 100 "Lesen nach Dateiende (EOF)",
// 101 "Kapazität der Diskette/Festplatte erschöpft", 106 "Ungültige numerische Eingabe",
// otherwise "I/O-Fehler %d". Returned in code page 1252.
std::string ErrorText(ErrorCode code);

// Maps an errno value to the Windows code (ENOENT 2; ENOTDIR, ENAMETOOLONG, EILSEQ, EINVAL 3;
// EMFILE, ENFILE 4; EACCES, EPERM, EROFS, EBUSY, ETXTBSY, EISDIR 5; ENOSPC, EDQUOT 101;
// anything else: the errno value itself).
ErrorCode FromErrno(int err);

// Characters beyond code page 1252. A folder the user chose, or the program's own, may be named
// with any character the file system holds. A path text keeps such a character as an escape:
// kEscape (byte 0x10, a control character, which no file name holds and which the manifest and
// the record refuse in their lines) followed by the four hexadecimal digits of its UTF-16 code
// unit, written in upper case and read in either; a character beyond U+FFFF takes two escapes,
// one for each of its surrogates. To the program a path text is a code page 1252 string like any
// other, and a character of it one escape long; the layer turns escapes into their characters on
// the way to the OS and to the screen, and makes them from what the OS gives. The escape's own
// character U+0010 is escaped too, so that every name comes back whole. Only those characters
// are escapes: kEscape with the digits of any other character (a zero, a separator, a dot, a
// letter) is those bytes themselves, so that no text becomes another path on the way to the OS.
inline constexpr char kEscape = '\x10';
inline constexpr std::size_t kEscapeLength = 5;

// Code page 1252 <-> UTF-8. Cp1252ToUtf8 turns escapes into their characters. Utf8ToCp1252 makes
// '?' of a character that code page 1252 cannot hold, for names that must be code page 1252 (an
// archive's members); Utf8ToPathText makes an escape of it, for a path the OS or the user gave.
std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);
std::string Utf8ToPathText(std::string_view text);
// A path text's length in characters as Windows counts them (UTF-16 units): an escape is one.
std::size_t PathLength(std::string_view path);

// Resolves a Windows-form path to the native path the OS should see: separators turned to '/',
// existing components matched case-insensitively, the rest kept as given. A trailing separator
// stays (as '/'): such a path names a folder only. Fails with kPathNotFound for a drive prefix
// or a name that cannot be converted.
ErrorCode ResolvePath(std::string_view path, std::string& native);

// A path in the one form every part of the program reads it in: '\' and '/' both separate; an
// empty component (two separators in a row) and a "." component name nothing and are dropped,
// the rest joined with '\'. A leading separator (the root; two: a network share) stays, as do
// Windows' "\\.\" and "\\?\" prefixes; a last component followed by a separator or "." names a
// folder and keeps one '\' after it. A relative path that names its folder itself becomes "".
// "a//b" and ".\a\b" are "a\b"; "dest//" is "dest\".
std::string TidyPath(std::string_view path);

// True when a relative path stays inside the folder it is joined to: not empty-rooted (no
// leading separator), no drive ("X:"), no ".." component. Both separators count.
bool StaysInside(std::string_view relativePath);

// A file's size, times and identity at one moment. While a later stamp of the same path equals
// it, the path holds the same contents, provided the earlier stamp was settled: its last write
// and its last change lay further back than the file system's timestamp grain (FAT keeps even
// seconds; a change time moves in clock ticks), so that any later write is sure to give another
// change time. A write time can be put back; a change time only moves on. Where the file system
// keeps no change time (Windows on FAT), no stamp is settled.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t writeTime = 0;   // last write, nanoseconds since 1970
  std::int64_t changeTime = 0;  // last change of contents or attributes, likewise
  std::uint64_t volume = 0;     // the file system and the file on it: its identity
  std::uint64_t index = 0;
  bool settled = false;

  bool SameAs(const FileStamp& other) const {
    return size == other.size && writeTime == other.writeTime && changeTime == other.changeTime &&
           volume == other.volume && index == other.index;
  }
};

// An open file. Move-only; the destructor closes it.
class File {
 public:
  enum class Access {
    Read,  // existing file, read-only, others may read
    // As Read, for a file read in runs at nearby offsets (an archive's headers and data): reads
    // are served from bytes read ahead at their offset, from 16 KiB growing to 256 KiB while the
    // reads run on, so that Seek, Tell and a Read within them ask the OS nothing. Each is still
    // one operation for the fault hook. Bytes changed by a writer after they were read ahead are
    // seen as they were.
    ReadAhead,
    ReadWrite,  // existing file, read and write (refused on a read-only file)
    Create,     // create or truncate, read and write (refused on a read-only file)
    CreateNew,  // create, fail with kFileExists when it exists
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  ErrorCode Open(std::string_view path, Access access);
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to size bytes; got is 0 at end of file, which is not an error.
  ErrorCode Read(void* buffer, std::uint32_t size, std::uint32_t& got);
  // Writes size bytes; put tells how many reached the file (fewer on a full disk).
  ErrorCode Write(const void* buffer, std::uint32_t size, std::uint32_t& put);
  ErrorCode Seek(std::int64_t offset);  // from the start of the file
  ErrorCode Tell(std::int64_t& offset);
  ErrorCode Size(std::int64_t& size);
  // What tells this file's contents from other contents at the same path (see FileStamp).
  ErrorCode Stamp(FileStamp& stamp);
  // Sets the last-write time from a local calendar time (as Windows sets a file time
  // converted from local time).
  ErrorCode SetLocalWriteTime(int year, int month, int day, int hour, int minute, int second);
  ErrorCode Flush();  // to the disk (fsync)
  // Cuts the file to its first size bytes (SetEndOfFile); one step, so a crash leaves either
  // length.
  ErrorCode Truncate(std::int64_t size);
  ErrorCode Close();  // no-op on a closed file
  // Sets the attributes of the open file itself, as SetAttributes sets a path's.
  ErrorCode SetAttributes(std::uint32_t attributes);

 private:
  // The bytes read ahead for Access::ReadAhead, and the offset the next read starts at.
  struct ReadAheadState {
    bool on = false;
    std::vector<std::uint8_t> bytes;
    std::int64_t start = 0;    // the file offset of bytes[0]
    std::uint32_t length = 0;  // bytes held
    std::int64_t position = 0;
  };

  // Read for Access::ReadAhead (FileReadAhead.cpp), over ReadAt, which each half implements:
  // up to size bytes at offset, fewer only at the end of the file; the file position is left
  // undefined.
  ErrorCode ReadAhead(void* buffer, std::uint32_t size, std::uint32_t& got);
  ErrorCode ReadAt(std::int64_t offset, void* buffer, std::uint32_t size, std::uint32_t& got);

  friend class Folder;

  int fd_ = -1;
  std::string path_;  // as given to Open, for the fault hook
  ReadAheadState ahead_;
};

// A file a Folder made, as that folder knows it: its name there and its identity, so that it
// can be put in place or deleted once closed, and nothing else that comes to bear its name is.
class MadeFile {
 public:
  bool IsSet() const { return !native_.empty(); }

 private:
  friend class Folder;
  std::string native_;  // its name in the folder, in UTF-8
  std::string name_;    // the name it stands for (code page 1252), for the fault hook
  std::uint64_t id_ = 0;
};

enum class Operation;

// A folder held open. Each operation acts on the folder this object opened, wherever it has been
// moved since and whatever stands at its path now, and none follows a link in the name it is
// given: a walk down from a folder the caller chose, one OpenChild at a time, never leaves it
// through a link, even one put there while the walk runs. Names are single components in code
// page 1252, looked up in any case as paths are; each operation asks the fault hook with the
// path it stands for, the folder's path joined with the name.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder at path, following the links on its way: the caller chose it.
  ErrorCode Open(std::string_view path);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Opens the folder name in this one as child. A link of that name is not followed
  // (kStoppedOnLink), nor entered when it leads to a folder; a file there is kPathNotFound. With
  // create a missing folder is made first, and made tells whether this call made it.
  ErrorCode OpenChild(std::string_view name, bool create, Folder& child, bool* made = nullptr);
  // Makes the file name in this folder, open for reading and writing: kFileExists when anything
  // of that name stands there, in any case, a link included.
  ErrorCode CreateNew(std::string_view name, File& file, MadeFile& made);
  // Makes a file that is to replace name, under a name no path of the program can hold (it has a
  // character code page 1252 lacks, and a random part), so that it never meets a member's or a
  // user's file.
  ErrorCode CreateReplacement(std::string_view name, File& file, MadeFile& made);
  // Gives a closed file made by CreateReplacement the name in one step, replacing a file or link
  // of that name in any case, a read-only file too; a folder is not replaced (kAccessDenied).
  ErrorCode PutInPlace(const MadeFile& made, std::string_view name);
  // Closes file, if open, and deletes the file made here, if it is still there by its name.
  ErrorCode Discard(File& file, const MadeFile& made);
  // Sets the folder's own attributes, as SetAttributes sets a path's.
  ErrorCode SetAttributes(std::uint32_t attributes);
  // Deletes the files CreateReplacement made in this folder for the names given and left
  // behind (a run cut short leaves its replacement file).
  ErrorCode DeleteLeftReplacements(const std::vector<std::string>& names);

 private:
  // Hands a file just made under native to file and made; handle as File keeps it.
  static void Adopt(File& file, int handle, std::string path, MadeFile& made, std::string native,
                    std::string_view name, std::uint64_t id);
  // The path that name in this folder stands for, once the fault hook has let operation go on
  // there: kInvalidHandle when no folder is open, kPathNotFound for a name that is not one.
  ErrorCode ChildPath(std::string_view name, Operation operation, std::string& path) const;

  int fd_ = -1;  // the descriptor, or on Windows the handle (see File)
  std::string path_;
};

// Files and folders.
ErrorCode DeleteFile(std::string_view path);  // refused with kAccessDenied when read-only
// MoveFileA: fails when the destination exists (kFileExists). A read-only source can be moved.
// Across file systems the file is copied to the destination's name + kMoveCopySuffix, the copy
// synced and renamed into place, the destination's folder synced, and only then the source
// deleted: a move cut short, even by a power cut, never leaves a partial file under the
// destination's name, and while a file of the copy's name exists the source is still whole
// (once the copy has its final name on the disk, the copy's name is gone). Each of these steps
// asks the fault hook (Open, Write, Flush, Move, SyncFolder and Delete, on the copy's name, its
// folder and the source). Syncing the source's folder is left to the caller.
inline constexpr const char* kMoveCopySuffix = ".qormove";
ErrorCode MoveFile(std::string_view from, std::string_view to);
// MoveFileExA with MOVEFILE_REPLACE_EXISTING: renames the file from to to in one step, replacing
// a file there; a link at to is replaced itself, never what it leads to. Refused with
// kAccessDenied when to is a read-only file or a folder; both must lie on one file system.
ErrorCode MoveFileReplacing(std::string_view from, std::string_view to);
ErrorCode GetAttributes(std::string_view path, std::uint32_t& attributes);
// The name of the path's last component as it stands on the disk, which may differ in case from
// the one given. Fails as GetAttributes does when nothing is there.
ErrorCode NameOnDisk(std::string_view path, std::string& name);
// Of the attributes, read-only alone maps to the mode on POSIX: set, it takes every write
// permission from a file and all but the owner's from a folder (Windows lets anyone make files in
// a read-only folder); cleared, it gives the owner write permission.
ErrorCode SetAttributes(std::string_view path, std::uint32_t attributes);
ErrorCode CreateFolder(std::string_view path);  // one level; kAlreadyExists when it exists
// Makes the folder's entries (names created, renamed or deleted in it) durable on the disk.
ErrorCode SyncFolder(std::string_view path);
ErrorCode RemoveFolder(std::string_view path);  // kDirNotEmpty when not empty

// Makes what a run wrote durable at the cost of a batch: every file added (its data, its
// attributes) and the entries of every folder that holds one, or that was added itself. On POSIX
// one syncfs for each file system among them; on Windows one flush of each volume where the
// process may flush a volume, else a flush of each file and folder added. Each file system (or
// volume, or file) asks the fault hook as SyncFileSystem. A path that is gone by then is passed
// over.
class DurableBatch {
 public:
  DurableBatch();
  ~DurableBatch();
  DurableBatch(const DurableBatch&) = delete;
  DurableBatch& operator=(const DurableBatch&) = delete;

  void AddFile(std::string_view path);
  void AddFolder(std::string_view path);
  // Has what was added so far written to the disk on a thread of its own while the caller goes
  // on, so that Commit finds little left to wait for; one such sync runs at a time, and calls
  // made meanwhile ask for one more. Nothing is promised by it and the fault hook is not asked:
  // Commit syncs as if it had not run. On POSIX the handles Commit syncs through are opened
  // here, before any sync ahead, so that a write-back error a sync ahead met is still reported
  // to Commit. On Windows it does nothing.
  void SyncAhead();
  // Syncs what was added since the last Commit; the first failure is returned.
  ErrorCode Commit();

 private:
  struct SyncAheadState;
  std::vector<std::string> files_;
  std::vector<std::string> folders_;
  std::unique_ptr<SyncAheadState> ahead_;
};
ErrorCode SetCurrentFolder(std::string_view path);
// The current folder in Windows form ('\' separators, e.g. "\tmp\x"); the root is "\".
std::string CurrentFolder();
// Full path of a possibly relative path, against the current folder, in Windows form. When the
// current folder was removed (it has no name), a relative path comes back as given.
std::string ExpandPath(std::string_view path);
// First-match search used as an existence test: true when a file or folder exists at path. As
// in a Windows search, a last component with '*' or '?' is a pattern that any entry of its
// folder may match ("." and ".." excepted); wildcards in a folder's name find nothing.
bool Exists(std::string_view path);

// Free space: the bytes left to the user on the file system that holds path
// (statvfs: f_bavail * f_frsize), and the raw block figures for a cluster computation.
struct SpaceFigures {
  std::uint64_t blockSize = 0;    // f_frsize
  std::uint64_t availBlocks = 0;  // f_bavail
  std::uint64_t totalBlocks = 0;  // f_blocks
};
ErrorCode FreeBytes(std::string_view path, std::uint64_t& bytes);
ErrorCode SpaceOf(std::string_view path, SpaceFigures& figures);

// Hands a file to the desktop (xdg-open FILE [params]) in the given working folder, without a
// shell and without waiting. The outcome is not reported.
void Launch(std::string_view file, std::string_view parameters, std::string_view folder);

// The program file's own path, in Windows form.
std::string ProgramPath();

// The arguments after the program's name, in UTF-8: on Windows read from the wide command line,
// since main's argv holds them in the system's ANSI code page, which loses characters.
std::vector<std::string> CommandArguments(int argc, char** argv);
// Makes standard output and standard error reach the console the program was started from.
// A Windows program with a window has no console of its own: unless its output is redirected, it
// attaches to its parent's. Nothing to do on POSIX, or for a program that has a console.
void UseParentConsole();
// Writes a text (UTF-8) to standard output or standard error, whole and at once. On Windows a
// console is written through its wide-character interface, so that every character shows
// whatever the console's code page, which is left as it is; a file or a pipe gets UTF-8.
void WriteText(std::FILE* stream, std::string_view utf8);

// Milliseconds from a monotonic clock, as a 32-bit value that wraps.
std::uint32_t TickCount();

// Exclusive locks on folders, held while the object lives and ended with its process however
// that ends (nothing is left on the disk). Add fails with kSharingViolation while another
// FolderLock, in this process or another, holds the folder; a folder this one already holds,
// by any name, is not taken twice.
class FolderLock {
 public:
  FolderLock();
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  ErrorCode Add(std::string_view folder);
  void Release();

 private:
  struct Held;
  std::vector<Held> held_;
};

// Fault injection for tests: every operation above asks the hook first. A hook that returns a
// non-zero code makes the operation fail with it, touching nothing.
enum class Operation {
  Open,
  Read,
  Write,
  Seek,
  Size,
  SetTime,
  Flush,
  Close,
  Delete,
  Move,
  MoveReplacing,
  GetAttributes,
  SetAttributes,
  CreateFolder,
  RemoveFolder,
  SetCurrentFolder,
  FreeSpace,
  Launch,
  Truncate,
  SyncFolder,
  Lock,
  SyncFileSystem,
  OpenFolder,
};
class FaultHook {
 public:
  virtual ~FaultHook() = default;
  virtual ErrorCode Before(Operation operation, std::string_view path) = 0;
};
// Installs a hook (nullptr: none); returns the previous one.
FaultHook* SetFaultHook(FaultHook* hook);

// A ready hook: the n-th matching operation (1-based) fails with a code, or ends the process
// there at once (_exit(exitCode), nothing flushed) when exitInstead is set.
class FailNth : public FaultHook {
 public:
  FailNth(Operation operation, int n, ErrorCode code, bool exitInstead = false, int exitCode = 99);
  ErrorCode Before(Operation operation, std::string_view path) override;
  int Seen() const { return seen_; }

 private:
  Operation operation_;
  int n_;
  ErrorCode code_;
  bool exitInstead_;
  int exitCode_;
  int seen_ = 0;
};

}  // namespace plat
