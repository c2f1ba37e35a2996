// Extraction of one member: its local header, the output file with the folders of its path,
// the decoder of its method, the CRC check, and the file time of a finished member.
#include "unzip/MemberExtraction.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/msg/Msg.h"
#include "platform/os/InOutError.h"
#include "unzip/Decoders.h"
#include "unzip/InputOutput.h"
#include "unzip/Unzip.h"
#include "unzip/ZipFormat.h"
#include "unzip/ziptypes.h"

namespace unzip {

bool EngineBusy = false;

using namespace zipformat;

namespace {

// Bit m set for each method m in kMethodStored, kMethodShrunk, kMethodImploded, kMethodDeflated.
constexpr std::uint32_t kSupportedMethods = (1u << kMethodStored) | (1u << kMethodShrunk) |
                                            (1u << kMethodImploded) | (1u << kMethodDeflated);
static_assert(kSupportedMethods == 323);

// NextPathToken's position, kept between calls.
char* PathTokenPosition = nullptr;

bool FitsPathLimit(const char* path) {
  return path != nullptr && std::strlen(path) <= static_cast<std::size_t>(kMaxPathLength);
}

// The engine-wide resources of one ExtractMember call. Each is released on every way out of the
// call, an exception from a message handler included, so a set EngineBusy always means that a
// call is running.
class BusyScope {
 public:
  BusyScope() { EngineBusy = true; }
  ~BusyScope() { EngineBusy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

class WindowStorage {
 public:
  WindowStorage() : storage_(std::make_unique<std::uint8_t[]>(kOutputWindowSize)) {
    OutputWindow = storage_.get();  // zero-filled by make_unique
  }
  ~WindowStorage() { OutputWindow = nullptr; }
  WindowStorage(const WindowStorage&) = delete;
  WindowStorage& operator=(const WindowStorage&) = delete;

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
};

class MemberFiles {
 public:
  MemberFiles() = default;
  ~MemberFiles() {
    ArchiveFile.Close();
    OutputFile.Close();
  }
  MemberFiles(const MemberFiles&) = delete;
  MemberFiles& operator=(const MemberFiles&) = delete;
};

// Deletes the output file of a member that did not finish, unless Keep() was called.
class PartialOutput {
 public:
  explicit PartialOutput(const char* path) : path_(path) {}
  ~PartialOutput() {
    if (keep_) return;
    OutputFile.Close();
    plat::DeleteFile(path_);
  }
  void Keep() { keep_ = true; }
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

 private:
  std::string path_;
  bool keep_ = false;
};

class CurrentFolderRestore {
 public:
  CurrentFolderRestore() : folder_(plat::CurrentFolder()) {}
  ~CurrentFolderRestore() { plat::SetCurrentFolder(folder_); }
  CurrentFolderRestore(const CurrentFolderRestore&) = delete;
  CurrentFolderRestore& operator=(const CurrentFolderRestore&) = delete;

 private:
  std::string folder_;
};

// Creates the missing folders of path ('\' separators), entering each in turn from the current
// folder, a drive's root or the file system's root. The piece after the last '\' is the file
// name and never becomes a folder. An empty piece in the middle stops the walk, as does any
// folder that can be neither entered nor created.
void CreateMissingFolders(const char* path) {
  const CurrentFolderRestore restore;
  char work[kMaxPathLength + 1];
  std::strncpy(work, path, sizeof work - 1);
  work[sizeof work - 1] = '\0';
  char* const lastSeparator = std::strrchr(work, '\\');
  if (lastSeparator == nullptr) return;
  const char* const fileName = lastSeparator + 1;

  char* piece = NextPathToken(work, '\\');
  if (piece == work && piece[0] == '\0') {
    if (plat::SetCurrentFolder("\\") != plat::kOk) return;
    piece = NextPathToken(nullptr, '\\');
  } else if (piece != nullptr && piece[0] != '\0' && piece[1] == ':') {
    char root[] = "c:\\";
    root[0] = piece[0];
    // Without the drive's root, the pieces would land under the current folder instead.
    if (plat::SetCurrentFolder(root) != plat::kOk) return;
    piece = NextPathToken(nullptr, '\\');
  }
  while (piece != nullptr && piece != fileName) {
    if (piece[0] == '\0') return;
    if (plat::SetCurrentFolder(piece) != plat::kOk &&
        (plat::CreateFolder(piece) != plat::kOk || plat::SetCurrentFolder(piece) != plat::kOk)) {
      return;
    }
    piece = NextPathToken(nullptr, '\\');
  }
}

// The 4 bytes after the compressed data of a member whose CRC follows it, read through the bit
// buffer from the next byte boundary.
std::uint32_t ReadTrailingCrc() {
  DropBits(static_cast<std::uint8_t>(BitCount % 8));
  RequireBits(16);
  const std::uint32_t low = BitBuffer & 0xFFFFu;
  DropBits(16);
  RequireBits(16);
  const std::uint32_t high = BitBuffer & 0xFFFFu;
  DropBits(16);
  return low | (high << 16);
}

void RaiseOnError(plat::ErrorCode error) {
  if (error != plat::kOk) throw plat::EInOutError(error);
}

// A way out before the decoder ran: the archive is closed here so that an error closing it is
// raised rather than lost.
std::int32_t CloseArchiveAndReturn(std::int32_t result) {
  RaiseOnError(ArchiveFile.Close());
  return result;
}

// An MS-DOS date-time (time in the low half, date in the high half) taken as local time. A time
// the file system refuses is let be; failing to open or close the finished file is raised.
void SetFileTime(const char* path, std::uint32_t dosDateTime) {
  const std::uint32_t time = dosDateTime & 0xFFFFu;
  const std::uint32_t date = dosDateTime >> 16;
  plat::File file;
  RaiseOnError(file.Open(path, plat::File::Access::ReadWrite));
  file.SetLocalWriteTime(static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 15),
                         static_cast<int>(date & 31), static_cast<int>(time >> 11),
                         static_cast<int>((time >> 5) & 63), static_cast<int>((time & 31) * 2));
  RaiseOnError(file.Close());
}

std::int32_t DecodeByMethod(std::uint16_t method) {
  switch (method) {
    case kMethodStored:
      return CopyStored();
    case kMethodShrunk:
      return Unshrink();
    case kMethodImploded:
      return Explode();
    case kMethodDeflated:
      return Inflate();
    default:
      return zrUnsupportedMethod;
  }
}

}  // namespace

std::uint32_t SupportedMethods() {
  return kSupportedMethods;
}

char* NextPathToken(char* text, char separator) {
  if (text != nullptr) PathTokenPosition = text;
  char* const piece = PathTokenPosition;
  if (piece == nullptr) return nullptr;
  char* const next = std::strchr(piece, separator);
  if (next != nullptr) {
    *next = '\0';
    PathTokenPosition = next + 1;
  } else {
    PathTokenPosition = nullptr;
  }
  return piece;
}

std::int32_t ExtractMember(const char* archivePath, char* outputPath, std::int32_t headerOffset,
                           std::intptr_t notifyWindow, std::int32_t notifyCommand) {
  // A set flag means a call is running, perhaps suspended in a message handler: its files,
  // window and state must stay untouched.
  if (EngineBusy) return zrBusy;
  const BusyScope busy;
  const WindowStorage window;
  const MemberFiles files;

  if (!FitsPathLimit(archivePath) ||
      ArchiveFile.Open(archivePath, plat::File::Access::Read) != plat::kOk) {
    return zrCannotOpenArchive;
  }
  if (headerOffset < 0 || ArchiveFile.Seek(headerOffset) != plat::kOk) {
    return CloseArchiveAndReturn(zrReadError);
  }

  std::uint32_t got = 0;
  if (ArchiveFile.Read(InputBuffer, kLocalHeaderSize, got) != plat::kOk ||
      got != static_cast<std::uint32_t>(kLocalHeaderSize) ||
      !HasSignature(InputBuffer, kLocalHeaderSignature)) {
    return CloseArchiveAndReturn(zrBadData);
  }
  const std::uint8_t* const header = InputBuffer;
  const std::int64_t dataOffset = static_cast<std::int64_t>(headerOffset) + kLocalHeaderSize +
                                  ReadLe16(header + kLocalNameLength) +
                                  ReadLe16(header + kLocalExtraLength);
  const std::uint32_t dosDateTime =
      ReadLe16(header + kLocalTime) |
      (static_cast<std::uint32_t>(ReadLe16(header + kLocalDate)) << 16);
  const std::uint16_t method = ReadLe16(header + kLocalMethod);
  MemberFlags = ReadLe16(header + kLocalFlags);
  std::uint32_t expectedCrc = 0;
  if ((MemberFlags & kFlagDataDescriptor) != 0) {
    CompressedSize = kSizeFollowsData;
    UncompressedSize = kSizeFollowsData;
  } else {
    CompressedSize = static_cast<std::int32_t>(ReadLe32(header + kLocalPackedSize));
    UncompressedSize = static_cast<std::int32_t>(ReadLe32(header + kLocalSize));
    expectedCrc = ReadLe32(header + kLocalCrc);
  }

  if (method >= 32 || ((kSupportedMethods >> method) & 1u) == 0) {
    return CloseArchiveAndReturn(zrUnsupportedMethod);
  }
  if ((MemberFlags & kFlagEncrypted) != 0) return CloseArchiveAndReturn(zrEncrypted);

  BytesRead = 0;
  RaiseOnError(ArchiveFile.Seek(dataOffset));

  if (!FitsPathLimit(outputPath)) return CloseArchiveAndReturn(zrWriteError);
  ConvertSlashes(outputPath);
  const std::size_t length = std::strlen(outputPath);
  const bool folderOnly = length > 0 && outputPath[length - 1] == '\\';
  // Folders are only walked when the file cannot be created where it stands.
  if (folderOnly || OutputFile.Open(outputPath, plat::File::Access::Create) != plat::kOk) {
    CreateMissingFolders(outputPath);
    if (folderOnly) return CloseArchiveAndReturn(zrOk);
    if (OutputFile.Open(outputPath, plat::File::Access::Create) != plat::kOk) {
      return CloseArchiveAndReturn(zrWriteError);
    }
  }
  PartialOutput partial(outputPath);

  AbortRequested = false;
  InputExhausted = false;
  NotifyWindow = notifyWindow;
  NotifyCommand = notifyCommand;
  PumpMessages();
  LastPercent = 0;
  ResetCrc();

  std::int32_t result = DecodeByMethod(method);
  if (result == zrOk && (MemberFlags & kFlagDataDescriptor) != 0) expectedCrc = ReadTrailingCrc();

  ArchiveFile.Close();
  OutputFile.Close();
  FinishCrc();
  if (result != zrOk) return result;
  if (RunningCrc != expectedCrc) return zrCrcMismatch;
  partial.Keep();

  LastPercent = 100;
  if (NotifyWindow != 0) {
    std::int16_t percent = 100;
    msg::SendCommand(NotifyWindow, NotifyCommand, &percent);
  }
  SetFileTime(outputPath, dosDateTime);
  return zrOk;
}

}  // namespace unzip
