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

using namespace zipformat;

namespace {

// Bit m set for each method m in kMethodStored, kMethodShrunk, kMethodImploded, kMethodDeflated.
constexpr std::uint32_t kSupportedMethods = (1u << kMethodStored) | (1u << kMethodShrunk) |
                                            (1u << kMethodImploded) | (1u << kMethodDeflated);
static_assert(kSupportedMethods == 323);

bool FitsPathLimit(const char* path) {
  return path != nullptr && std::strlen(path) <= static_cast<std::size_t>(kMaxPathLength);
}

// The engine-wide resources of one ExtractMember call. Each is released on every way out of the
// call, an exception from a message handler included, so a set EngineBusy always means that a
// call is running.
class BusyScope {
 public:
  explicit BusyScope(CallState& calls) : calls_(calls) { calls_.EngineBusy = true; }
  ~BusyScope() { calls_.EngineBusy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  CallState& calls_;
};

class WindowStorage {
 public:
  explicit WindowStorage(OutputState& output)
      : output_(output), storage_(std::make_unique<std::uint8_t[]>(kOutputWindowSize)) {
    output_.OutputWindow = storage_.get();  // zero-filled by make_unique
  }
  ~WindowStorage() { output_.OutputWindow = nullptr; }
  WindowStorage(const WindowStorage&) = delete;
  WindowStorage& operator=(const WindowStorage&) = delete;

 private:
  OutputState& output_;
  std::unique_ptr<std::uint8_t[]> storage_;
};

class MemberFiles {
 public:
  explicit MemberFiles(MemberState& member) : member_(member) {}
  ~MemberFiles() {
    member_.ArchiveFile.Close();
    member_.OutputFile.Close();
  }
  MemberFiles(const MemberFiles&) = delete;
  MemberFiles& operator=(const MemberFiles&) = delete;

 private:
  MemberState& member_;
};

// Deletes the output file of a member that did not finish, unless Keep() was called.
class PartialOutput {
 public:
  PartialOutput(plat::File& file, const char* path) : file_(file), path_(path) {}
  ~PartialOutput() {
    if (keep_) return;
    file_.Close();
    plat::DeleteFile(path_);
  }
  void Keep() { keep_ = true; }
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

 private:
  plat::File& file_;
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

// The tokenizer behind NextPathToken, on the position it keeps between calls.
char* NextToken(char*& position, char* text, char separator) {
  if (text != nullptr) position = text;
  char* const piece = position;
  if (piece == nullptr) return nullptr;
  char* const next = std::strchr(piece, separator);
  if (next != nullptr) {
    *next = '\0';
    position = next + 1;
  } else {
    position = nullptr;
  }
  return piece;
}

// Creates the missing folders of path ('\' separators), entering each in turn from the current
// folder, a drive's root or the file system's root. The piece after the last '\' is the file
// name and never becomes a folder. An empty piece in the middle stops the walk, as does any
// folder that can be neither entered nor created. The walk goes on the engine's one tokenizer
// position, as NextPathToken does.
void CreateMissingFolders(char*& tokenPosition, const char* path) {
  const CurrentFolderRestore restore;
  char work[kMaxPathLength + 1];
  std::strncpy(work, path, sizeof work - 1);
  work[sizeof work - 1] = '\0';
  char* const lastSeparator = std::strrchr(work, '\\');
  if (lastSeparator == nullptr) return;
  const char* const fileName = lastSeparator + 1;

  char* piece = NextToken(tokenPosition, work, '\\');
  if (piece == work && piece[0] == '\0') {
    if (plat::SetCurrentFolder("\\") != plat::kOk) return;
    piece = NextToken(tokenPosition, nullptr, '\\');
  } else if (piece != nullptr && piece[0] != '\0' && piece[1] == ':') {
    char root[] = "c:\\";
    root[0] = piece[0];
    // Without the drive's root, the pieces would land under the current folder instead.
    if (plat::SetCurrentFolder(root) != plat::kOk) return;
    piece = NextToken(tokenPosition, nullptr, '\\');
  }
  while (piece != nullptr && piece != fileName) {
    if (piece[0] == '\0') return;
    if (plat::SetCurrentFolder(piece) != plat::kOk &&
        (plat::CreateFolder(piece) != plat::kOk || plat::SetCurrentFolder(piece) != plat::kOk)) {
      return;
    }
    piece = NextToken(tokenPosition, nullptr, '\\');
  }
}

// The 4 bytes after the compressed data of a member whose CRC follows it, read through the bit
// buffer from the next byte boundary.
std::uint32_t ReadTrailingCrc(EngineState& engine) {
  DropBits(engine.Input, static_cast<std::uint8_t>(engine.Input.BitCount % 8));
  const std::uint32_t low = TakeBits(engine, 16);
  const std::uint32_t high = TakeBits(engine, 16);
  return low | (high << 16);
}

void RaiseOnError(plat::ErrorCode error) {
  if (error != plat::kOk) throw plat::EInOutError(error);
}

// A way out before the decoder ran: the archive is closed here so that an error closing it is
// raised rather than lost.
std::int32_t CloseArchiveAndReturn(MemberState& member, std::int32_t result) {
  RaiseOnError(member.ArchiveFile.Close());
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

std::int32_t DecodeByMethod(EngineState& engine, std::uint16_t method) {
  switch (method) {
    case kMethodStored:
      return CopyStored(engine);
    case kMethodShrunk:
      return Unshrink(engine);
    case kMethodImploded:
      return Explode(engine);
    case kMethodDeflated:
      return Inflate(engine);
    default:
      return zrUnsupportedMethod;
  }
}

}  // namespace

std::uint32_t SupportedMethods() {
  return kSupportedMethods;
}

bool EngineBusy() {
  return Engine.Calls.EngineBusy;
}

char* NextPathToken(char* text, char separator) {
  return NextToken(Engine.Calls.PathTokenPosition, text, separator);
}

std::int32_t ExtractMember(const char* archivePath, char* outputPath, std::int32_t headerOffset,
                           std::intptr_t notifyWindow, std::int32_t notifyCommand) {
  EngineState& engine = Engine;
  MemberState& member = engine.Member;
  // A set flag means a call is running, perhaps suspended in a message handler: its files,
  // window and state must stay untouched.
  if (engine.Calls.EngineBusy) return zrBusy;
  const BusyScope busy(engine.Calls);
  const WindowStorage window(engine.Output);
  const MemberFiles files(member);

  if (!FitsPathLimit(archivePath) ||
      member.ArchiveFile.Open(archivePath, plat::File::Access::Read) != plat::kOk) {
    return zrCannotOpenArchive;
  }
  if (headerOffset < 0 || member.ArchiveFile.Seek(headerOffset) != plat::kOk) {
    return CloseArchiveAndReturn(member, zrReadError);
  }

  std::uint8_t* const header = engine.Input.InputBuffer;
  std::uint32_t got = 0;
  if (member.ArchiveFile.Read(header, kLocalHeaderSize, got) != plat::kOk ||
      got != static_cast<std::uint32_t>(kLocalHeaderSize) ||
      !HasSignature(header, kLocalHeaderSignature)) {
    return CloseArchiveAndReturn(member, zrBadData);
  }
  const std::int64_t dataOffset = static_cast<std::int64_t>(headerOffset) + kLocalHeaderSize +
                                  ReadLe16(header + kLocalNameLength) +
                                  ReadLe16(header + kLocalExtraLength);
  const std::uint32_t dosDateTime =
      ReadLe16(header + kLocalTime) |
      (static_cast<std::uint32_t>(ReadLe16(header + kLocalDate)) << 16);
  const std::uint16_t method = ReadLe16(header + kLocalMethod);
  // The member state holds this member from here on, also when it is refused below.
  member.MemberFlags = ReadLe16(header + kLocalFlags);
  const bool crcFollowsData = (member.MemberFlags & kFlagDataDescriptor) != 0;
  std::uint32_t expectedCrc = 0;
  if (crcFollowsData) {
    member.CompressedSize = kSizeFollowsData;
    member.UncompressedSize = kSizeFollowsData;
  } else {
    member.CompressedSize = static_cast<std::int32_t>(ReadLe32(header + kLocalPackedSize));
    member.UncompressedSize = static_cast<std::int32_t>(ReadLe32(header + kLocalSize));
    expectedCrc = ReadLe32(header + kLocalCrc);
  }

  if (method >= 32 || ((kSupportedMethods >> method) & 1u) == 0) {
    return CloseArchiveAndReturn(member, zrUnsupportedMethod);
  }
  if ((member.MemberFlags & kFlagEncrypted) != 0) {
    return CloseArchiveAndReturn(member, zrEncrypted);
  }

  RaiseOnError(member.ArchiveFile.Seek(dataOffset));

  if (!FitsPathLimit(outputPath)) return CloseArchiveAndReturn(member, zrWriteError);
  ConvertSlashes(outputPath);
  const std::size_t length = std::strlen(outputPath);
  const bool folderOnly = length > 0 && outputPath[length - 1] == '\\';
  // Folders are only walked when the file cannot be created where it stands.
  if (folderOnly || member.OutputFile.Open(outputPath, plat::File::Access::Create) != plat::kOk) {
    CreateMissingFolders(engine.Calls.PathTokenPosition, outputPath);
    if (folderOnly) return CloseArchiveAndReturn(member, zrOk);
    if (member.OutputFile.Open(outputPath, plat::File::Access::Create) != plat::kOk) {
      return CloseArchiveAndReturn(member, zrWriteError);
    }
  }
  PartialOutput partial(member.OutputFile, outputPath);

  BeginMember(engine, notifyWindow, notifyCommand);
  std::int32_t result = DecodeByMethod(engine, method);
  if (result == zrOk && crcFollowsData) expectedCrc = ReadTrailingCrc(engine);

  member.ArchiveFile.Close();
  member.OutputFile.Close();
  FinishCrc(member.RunningCrc);
  if (result != zrOk) return result;
  if (member.RunningCrc != expectedCrc) return zrCrcMismatch;
  partial.Keep();

  ProgressState& progress = engine.Progress;
  progress.LastPercent = 100;
  if (progress.NotifyWindow != 0) {
    std::int16_t percent = 100;
    msg::SendCommand(progress.NotifyWindow, progress.NotifyCommand, &percent);
  }
  SetFileTime(outputPath, dosDateTime);
  return zrOk;
}

}  // namespace unzip
