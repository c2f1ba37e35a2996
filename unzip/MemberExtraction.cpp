// Extraction of one member: its local header, the folders of its path, the decoder of its
// method, the CRC check, and the finished file put in place with its time.
//
// The member's folder is reached from the destination one folder at a time, each opened from the
// one above it without following a link (OutputFolders), and the file is made, renamed and given
// its time and attributes through that folder and its own handle, never by a path: a link put
// anywhere below the destination, before or while the call runs, leads nowhere.
//
// A member whose name is free in its folder (no file, folder or link of that name in any case)
// is written there, in a file this call makes, and deleted should the member fail. A member that
// would replace something is written to a file of its own beside it, under a name no member and
// no user's file can hold (plat::Folder::CreateReplacement), and moved over the output path only
// once its CRC has been found right. So a member that fails never leaves a file behind, a file
// that stood at the output path stays whole until the new one replaces it, and a hard link to
// that file elsewhere keeps its bytes. The move replaces a link at the output path rather than
// writing through it. An extraction killed while it writes a free path leaves that file cut short
// under its name, as any file being written is: the installation's journal names it before it is
// made, and its recovery deletes it, as it deletes a replacement file left beside it.
#include "unzip/MemberExtraction.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msg/Msg.h"
#include "platform/os/InOutError.h"
#include "unzip/Decoders.h"
#include "unzip/InputOutput.h"
#include "unzip/OverlappedDecode.h"
#include "unzip/Unzip.h"
#include "unzip/ZipFormat.h"
#include "unzip/ziptypes.h"

namespace unzip {

using namespace zipformat;

namespace {

// Bit m set for each method m in kMethodStored, kMethodShrunk, kMethodImploded, kMethodDeflated,
// kMethodDeflate64.
constexpr std::uint32_t kSupportedMethods = (1u << kMethodStored) | (1u << kMethodShrunk) |
                                            (1u << kMethodImploded) | (1u << kMethodDeflated) |
                                            (1u << kMethodDeflate64);
static_assert(kSupportedMethods == 0x343);

bool FitsPathLimit(const char* path) {
  return path != nullptr && plat::PathLength(path) <= static_cast<std::size_t>(kMaxPathLength);
}

void RaiseOnError(plat::ErrorCode error) {
  if (error != plat::kOk) throw plat::EInOutError(error);
}

// The engine-wide resources of one member. Each is released on every way out of the call, an
// exception from a message handler included, so a set EngineBusy always means that a call is
// running.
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
  // A member's window starts as zeros: a distance reaching before its first byte finds zeros.
  // The block is kept between members and only what the last member may have changed is zeroed
  // again; in an archive of small files, zeroing all 32 KiB for each cost more than the
  // decoding of many of them.
  WindowStorage(OutputState& output, std::uint16_t method)
      : output_(output),
        size_(method == kMethodDeflate64 ? kLargestWindowSize : kOutputWindowSize) {
    if (output_.KeptWindow == nullptr) {
      output_.KeptWindow = std::make_unique<std::uint8_t[]>(kLargestWindowSize);  // zero-filled
    } else {
      std::memset(output_.KeptWindow.get(), 0, output_.KeptWindowDirty);
    }
    output_.KeptWindowDirty = static_cast<std::size_t>(size_);
    output_.OutputWindow = output_.KeptWindow.get();
  }
  ~WindowStorage() { output_.OutputWindow = nullptr; }
  WindowStorage(const WindowStorage&) = delete;
  WindowStorage& operator=(const WindowStorage&) = delete;

  // The member was decoded to its end, and every byte it made was written out from the window,
  // which it began at position 0. Until then the whole window counts as changed: a decoder
  // that stops early may hold its position in a local.
  void AllWrittenOut() {
    if (output_.BytesWritten < size_ - kBeyondLastByte) {
      output_.KeptWindowDirty = static_cast<std::size_t>(output_.BytesWritten) + kBeyondLastByte;
    }
  }

 private:
  // More than any decoder stores past the last byte it made (the fast loop stores up to 16
  // bytes past a match, and puts them back).
  static constexpr std::int64_t kBeyondLastByte = 64;

  OutputState& output_;
  std::int64_t size_;  // the member's window, the part of the block its decoder may change
};

// The member state holds the archive the caller keeps open, for this member only; it goes back
// to the caller on every way out.
class ArchiveLoan {
 public:
  ArchiveLoan(MemberState& member, plat::File& archive) : member_(member), archive_(archive) {
    member_.ArchiveFile = std::move(archive_);
  }
  ~ArchiveLoan() { archive_ = std::move(member_.ArchiveFile); }
  ArchiveLoan(const ArchiveLoan&) = delete;
  ArchiveLoan& operator=(const ArchiveLoan&) = delete;

 private:
  MemberState& member_;
  plat::File& archive_;
};

// The member's file: written under its own name when that is free in its folder, else as a
// replacement file beside it. Unless Commit() put it in place, it is closed and deleted on the
// way out.
class MemberFile {
 public:
  MemberFile(plat::File& file, plat::Folder& folder, std::string_view name)
      : file_(file), folder_(folder), name_(name) {}
  ~MemberFile() {
    if (committed_) return;
    if (made_.IsSet()) {
      folder_.Discard(file_, made_);
    } else {
      file_.Close();
    }
  }
  MemberFile(const MemberFile&) = delete;
  MemberFile& operator=(const MemberFile&) = delete;

  // The name itself is taken only when nothing of that name stands there in any case: nothing
  // is replaced or reached through a link, and the file is this call's own.
  bool Create() {
    plat::ErrorCode error = folder_.CreateNew(name_, file_, made_);
    if (error == plat::kFileExists) {
      replacing_ = true;
      error = folder_.CreateReplacement(name_, file_, made_);
    }
    return error == plat::kOk;
  }

  // Gives the finished file its time (a time the file system refuses is let be) and, when set,
  // its attributes, closes it and, when it was written as a replacement, moves it over the
  // name; a read-only file or a link there is replaced, a folder is not. False when closing or
  // moving fails.
  bool Commit(std::uint32_t dosDateTime, const MemberTarget& target) {
    const std::uint32_t time = dosDateTime & 0xFFFFu;
    const std::uint32_t date = dosDateTime >> 16;
    file_.SetLocalWriteTime(static_cast<int>(1980 + (date >> 9)),
                            static_cast<int>((date >> 5) & 15), static_cast<int>(date & 31),
                            static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 63),
                            static_cast<int>((time & 31) * 2));
    if (target.SetsAttributes) file_.SetAttributes(target.Attributes);
    if (file_.Close() != plat::kOk) return false;
    if (replacing_ && folder_.PutInPlace(made_, name_) != plat::kOk) return false;
    committed_ = true;
    return true;
  }

 private:
  plat::File& file_;
  plat::Folder& folder_;
  std::string_view name_;
  plat::MadeFile made_;
  bool replacing_ = false;  // written as a replacement file, to be moved over the name
  bool committed_ = false;
};

// A local header's sizes, 64 bits wide.
struct LocalSizes {
  std::int64_t packed = 0;
  std::int64_t size = 0;
};

// Reads the name and extra field that follow the local header into fields, and takes the sizes:
// from the header, or where a size field is saturated, from the ZIP64 extra field, which in a
// local header holds both sizes (the uncompressed first), or the one saturated alone. A
// saturated field without a ZIP64 value keeps its own. False when the name and extra field
// cannot be read in full, or a size is beyond INT64_MAX.
bool ReadLocalSizes(plat::File& archive, const std::uint8_t* header, std::uint16_t nameLength,
                    std::uint16_t extraLength, std::vector<std::uint8_t>& fields,
                    LocalSizes& sizes) {
  const std::uint32_t wanted = std::uint32_t{nameLength} + extraLength;
  if (fields.size() < wanted) fields.resize(wanted);
  std::uint32_t got = 0;
  if (wanted > 0 && (archive.Read(fields.data(), wanted, got) != plat::kOk || got != wanted)) {
    return false;
  }
  const std::uint32_t size = ReadLe32(header + kLocalSize);
  const std::uint32_t packed = ReadLe32(header + kLocalPackedSize);
  sizes.size = size;
  sizes.packed = packed;
  const bool sizeSaturated = size == kSaturated32;
  const bool packedSaturated = packed == kSaturated32;
  const std::uint8_t* data = nullptr;
  std::int64_t dataSize = 0;
  if ((!sizeSaturated && !packedSaturated) ||
      !FindExtraBlock(fields.data() + nameLength, extraLength, kExtraZip64, data, dataSize)) {
    return true;
  }
  std::uint64_t zip64Size = size;
  std::uint64_t zip64Packed = packed;
  if (dataSize >= 16) {
    if (sizeSaturated) zip64Size = ReadLe64(data);
    if (packedSaturated) zip64Packed = ReadLe64(data + 8);
  } else if (dataSize >= 8 && sizeSaturated != packedSaturated) {
    (sizeSaturated ? zip64Size : zip64Packed) = ReadLe64(data);
  }
  if (zip64Size > static_cast<std::uint64_t>(INT64_MAX) ||
      zip64Packed > static_cast<std::uint64_t>(INT64_MAX)) {
    return false;
  }
  sizes.size = static_cast<std::int64_t>(zip64Size);
  sizes.packed = static_cast<std::int64_t>(zip64Packed);
  return true;
}

// Whether a central directory entry describes the member whose local header gave the name,
// method and sizes: the same name, byte for byte (by length and CRC-32), the same method, and
// the same sizes where the local header holds them.
bool Describes(const DirectoryEntry& central, const std::uint8_t* name, std::uint16_t nameLength,
               std::uint16_t method, bool sizesFollow, const LocalSizes& sizes) {
  if (central.NameLength != nameLength || central.Method != method) return false;
  if (AdvanceCrc(0xFFFFFFFFu, name, nameLength) != ~central.NameCrc) return false;
  return sizesFollow || (central.Size == sizes.size && central.PackedSize == sizes.packed);
}

MemberDecoder DecoderOf(std::uint16_t method) {
  switch (method) {
    case kMethodStored:
      return CopyStored;
    case kMethodShrunk:
      return Unshrink;
    case kMethodImploded:
      return Explode;
    case kMethodDeflated:
      return Inflate;
    case kMethodDeflate64:
      return Inflate64;
    default:
      return nullptr;
  }
}

std::int32_t DecodeByMethod(EngineState& engine, std::uint16_t method) {
  const MemberDecoder decoder = DecoderOf(method);
  return decoder != nullptr ? decoder(engine) : zrUnsupportedMethod;
}

// ExtractMember on an archive open for reading. central is the member's central directory
// entry, or null when the caller does not know it: a member that defers its sizes and CRC to a
// data descriptor then looks it up by its header offset.
std::int32_t ExtractFromOpenArchive(EngineState& engine, const char* archivePath,
                                    plat::File& archive, std::int64_t headerOffset,
                                    const DirectoryEntry* central, const MemberTarget& target,
                                    std::intptr_t notifyWindow, std::int32_t notifyCommand) {
  MemberState& member = engine.Member;
  const BusyScope busy(engine.Calls);
  const ArchiveLoan loan(member, archive);
  plat::File& archiveFile = member.ArchiveFile;

  if (headerOffset < 0 || archiveFile.Seek(headerOffset) != plat::kOk) return zrReadError;
  std::uint8_t* const header = engine.Input.InputBuffer;
  std::uint32_t got = 0;
  if (archiveFile.Read(header, kLocalHeaderSize, got) != plat::kOk ||
      got != static_cast<std::uint32_t>(kLocalHeaderSize) ||
      !HasSignature(header, kLocalHeaderSignature)) {
    return zrBadData;
  }
  const std::uint16_t nameLength = ReadLe16(header + kLocalNameLength);
  const std::uint16_t extraLength = ReadLe16(header + kLocalExtraLength);
  const std::int64_t dataOffset = headerOffset + kLocalHeaderSize + nameLength + extraLength;
  const std::uint32_t dosDateTime =
      ReadLe16(header + kLocalTime) |
      (static_cast<std::uint32_t>(ReadLe16(header + kLocalDate)) << 16);
  const std::uint16_t method = ReadLe16(header + kLocalMethod);
  // The member state holds this member from here on, also when it is refused below.
  member.MemberFlags = ReadLe16(header + kLocalFlags);
  std::uint32_t expectedCrc = ReadLe32(header + kLocalCrc);
  LocalSizes sizes;
  if (!ReadLocalSizes(archiveFile, header, nameLength, extraLength, member.HeaderFields, sizes)) {
    return zrBadData;
  }
  member.CompressedSize = sizes.packed;
  member.UncompressedSize = sizes.size;
  const bool sizesFollow = (member.MemberFlags & kFlagDataDescriptor) != 0;
  DirectoryEntry found;  // the member's entry when the caller did not give it; central points here
  if (sizesFollow && central == nullptr) {
    // The local header holds no sizes or CRC, and a data descriptor after the data may or may
    // not start with a signature; the central directory always holds all three.
    plat::File lookup;
    std::shared_ptr<const ArchiveDirectory> directory;
    if (LoadDirectory(engine.Directory, archivePath, lookup, directory) != zrOk ||
        !directory->FindByHeaderOffset(headerOffset, found)) {
      return zrBadData;
    }
    central = &found;
  }
  if (central != nullptr) {
    // A directory that does not describe this member (one kept from an archive since rewritten,
    // say) must not name the file it is written to.
    if (!Describes(*central, member.HeaderFields.data(), nameLength, method, sizesFollow, sizes)) {
      return zrBadData;
    }
    if (sizesFollow) {
      member.CompressedSize = central->PackedSize;
      member.UncompressedSize = central->Size;
      expectedCrc = central->Crc;
    }
  }
  // No decoder may write more than the member's size, and a member that ends before it fails.
  const std::int64_t expectedSize = member.UncompressedSize;
  engine.Output.OutputLimit = expectedSize;

  if (method >= 32 || ((kSupportedMethods >> method) & 1u) == 0) return zrUnsupportedMethod;
  if ((member.MemberFlags & kFlagEncrypted) != 0) return zrEncrypted;

  RaiseOnError(archiveFile.Seek(dataOffset));

  const char* const outputPath = target.OutputPath;
  if (!FitsPathLimit(outputPath)) return zrWriteError;
  const std::string_view path(outputPath);
  assert(target.DestinationLength <= path.size());
  const std::string_view relative = path.substr(target.DestinationLength);
  const std::size_t lastSeparator = relative.rfind('\\');
  const std::string_view folderPart = lastSeparator == std::string_view::npos
                                          ? std::string_view()
                                          : relative.substr(0, lastSeparator);
  const std::string_view name = relative.substr(lastSeparator + 1);  // npos + 1 is 0
  plat::Folder* const folder = target.Folders->Enter(folderPart);
  if (folder == nullptr) return zrWriteError;
  if (name.empty()) {
    // A folder entry: the folder is there, made if it was missing; nothing else is written.
    if (target.SetsAttributes) folder->SetAttributes(target.Attributes);
    return zrOk;
  }
  MemberFile file(member.OutputFile, *folder, name);
  if (!file.Create()) return zrWriteError;

  WindowStorage window(engine.Output, method);
  BeginMember(engine, notifyWindow, notifyCommand);
  const bool overlapped = DecodesOverlapped(method, expectedSize);
  std::int32_t result =
      overlapped ? DecodeOverlapped(engine, DecoderOf(method)) : DecodeByMethod(engine, method);
  if (result == zrWriteError && engine.Output.LimitPassed) result = zrBadData;
  FinishCrc(member.RunningCrc);
  if (result != zrOk) return result;
  // A member decoded on the other thread left this thread's window as it was.
  if (!overlapped) window.AllWrittenOut();
  if (member.RunningCrc != expectedCrc) return zrCrcMismatch;
  if (engine.Output.BytesWritten != expectedSize) return zrBadData;
  if (!file.Commit(dosDateTime, target)) return zrWriteError;

  ProgressState& progress = engine.Progress;
  progress.LastPercent = 100;
  if (progress.NotifyWindow != 0) {
    std::int16_t percent = 100;
    msg::SendCommand(progress.NotifyWindow, progress.NotifyCommand, &percent);
  }
  return zrOk;
}

}  // namespace

std::uint32_t SupportedMethods() {
  return kSupportedMethods;
}

bool EngineBusy() {
  return Engine.Calls.EngineBusy;
}

char* NextPathToken(char* text, char separator) {
  char*& position = Engine.Calls.PathTokenPosition;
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

std::int32_t ExtractMember(const char* archivePath, char* outputPath, std::int64_t headerOffset,
                           std::intptr_t notifyWindow, std::int32_t notifyCommand) {
  EngineState& engine = Engine;
  // A set flag means a call is running, perhaps suspended in a message handler: its files,
  // window and state must stay untouched.
  if (engine.Calls.EngineBusy) return zrBusy;
  plat::File archive;
  if (!FitsPathLimit(archivePath) ||
      archive.Open(archivePath, plat::File::Access::ReadAhead) != plat::kOk) {
    return zrCannotOpenArchive;
  }
  // The folders of a path given whole are the caller's. The path is read in its tidy form,
  // written back in place: '\' separators, no empty or "." components.
  MemberTarget target;
  target.OutputPath = outputPath;
  if (FitsPathLimit(outputPath)) {
    const std::string tidy = plat::TidyPath(outputPath);
    std::memcpy(outputPath, tidy.c_str(), tidy.size() + 1);
    const char* const last = std::strrchr(outputPath, '\\');
    target.DestinationLength =
        last != nullptr ? static_cast<std::size_t>(last - outputPath + 1) : 0;
  }
  OutputFolders folders(
      std::string(outputPath != nullptr ? outputPath : "", target.DestinationLength));
  target.Folders = &folders;
  return ExtractFromOpenArchive(engine, archivePath, archive, headerOffset, nullptr, target,
                                notifyWindow, notifyCommand);
}

std::int32_t ExtractMemberFrom(EngineState& engine, plat::File& archive,
                               const DirectoryEntry& entry, const MemberTarget& target,
                               std::intptr_t notifyWindow, std::int32_t notifyCommand) {
  if (engine.Calls.EngineBusy) return zrBusy;
  return ExtractFromOpenArchive(engine, nullptr, archive, entry.HeaderOffset, &entry, target,
                                notifyWindow, notifyCommand);
}

}  // namespace unzip
