// Extraction of one member: its local header, the folders of its path, the decoder of its
// method, the CRC check, and the finished file put in place with its time.
//
// A member whose output path is free (no file, folder or link of that name in any case) is
// written there, in a file this call creates, and deleted should the member fail. A member that
// would replace something is written to a file of its own beside the output path (the path and
// kPartialSuffix) and moved over the output path only once its CRC has been found right. So a
// member that fails never leaves a file behind, a file that stood at the output path stays whole
// until the new one replaces it, and a hard link to that file elsewhere keeps its bytes. The move
// replaces a link at the output path rather than writing through it. An extraction killed while
// it writes a free path leaves that file cut short under its name, as any file being written is:
// the installation's journal names it before it is made, and its recovery deletes it.
#include "unzip/MemberExtraction.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The member's file: written at the output path when that is free, else under the output path
// + kPartialSuffix. Unless Commit() kept it, it is closed and deleted on the way out.
class MemberFile {
 public:
  MemberFile(plat::File& file, const char* outputPath)
      : file_(file), outputPath_(outputPath), partialPath_(outputPath_ + kPartialSuffix) {}
  ~MemberFile() {
    if (committed_) return;
    file_.Close();
    if (created_) plat::DeleteFile(inPlace_ ? outputPath_ : partialPath_);
  }
  MemberFile(const MemberFile&) = delete;
  MemberFile& operator=(const MemberFile&) = delete;

  // The output path is taken only when nothing of its name stands there in any case: nothing is
  // replaced or reached through a link, and the file is this call's own. Otherwise the partial
  // name is used; a file of that name is one an earlier extraction left, ours to replace. It too
  // is taken only when it is free, so the file is never reached through a link.
  bool Create() {
    if (file_.Open(outputPath_, plat::File::Access::CreateNew) == plat::kOk) {
      inPlace_ = true;
      created_ = true;
      return true;
    }
    plat::ErrorCode error = file_.Open(partialPath_, plat::File::Access::CreateNew);
    if (error == plat::kFileExists && plat::DeleteFile(partialPath_) == plat::kOk) {
      error = file_.Open(partialPath_, plat::File::Access::CreateNew);
    }
    created_ = error == plat::kOk;
    return created_;
  }

  // Gives the finished file its time (a time the file system refuses is let be), closes it and,
  // when it was written under the partial name, moves it over the output path. False when
  // closing or moving fails.
  bool Commit(std::uint32_t dosDateTime) {
    const std::uint32_t time = dosDateTime & 0xFFFFu;
    const std::uint32_t date = dosDateTime >> 16;
    file_.SetLocalWriteTime(static_cast<int>(1980 + (date >> 9)),
                            static_cast<int>((date >> 5) & 15), static_cast<int>(date & 31),
                            static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 63),
                            static_cast<int>((time & 31) * 2));
    if (file_.Close() != plat::kOk) return false;
    if (inPlace_) {
      committed_ = true;
      return true;
    }
    plat::ErrorCode error = plat::MoveFileReplacing(partialPath_, outputPath_);
    // A read-only file is replaced as a writable one would be; a link or a folder is not made
    // writable, and a folder is not replaced.
    std::uint32_t attributes = 0;
    if (error == plat::kAccessDenied && plat::GetAttributes(outputPath_, attributes) == plat::kOk &&
        (attributes & (plat::kAttrReadOnly | plat::kAttrDirectory | plat::kAttrReparsePoint)) ==
            plat::kAttrReadOnly &&
        plat::SetAttributes(outputPath_, 0) == plat::kOk) {
      error = plat::MoveFileReplacing(partialPath_, outputPath_);
    }
    committed_ = error == plat::kOk;
    return committed_;
  }

 private:
  plat::File& file_;
  std::string outputPath_;
  std::string partialPath_;
  bool inPlace_ = false;  // written at the output path itself
  bool created_ = false;
  bool committed_ = false;
};

// How a walk over the folders of an output path ended.
enum class Walk {
  Done,     // every folder exists (it was made if it was missing)
  Stopped,  // a folder could not be found or made; the file's creation will fail
  MetLink,  // a folder below the destination is a link
};

// The length of the part that two folder paths ending in '\' have in common, in whole folders.
std::size_t CommonFolders(const std::string& a, const std::string& b) {
  std::size_t common = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '\\') common = i + 1;
  }
  return common;
}

// Makes the missing folders of path ('\' separators), each from the current folder, the root
// (a leading '\') or a drive's root ("X:\"). The piece after the last '\' is the file name and
// never becomes a folder. An empty piece in the middle stops the walk, as does a name that is
// neither a folder nor can be made one. Below the first destinationLength characters, a link
// ends the walk. A folder part found in checked is known, and so are the folders up to where it
// and checked's last agree; on success the folder part is added to checked and becomes its last.
Walk CreateMissingFolders(const std::string& path, std::size_t destinationLength,
                          CheckedFolders* checked) {
  const std::size_t lastSeparator = path.rfind('\\');
  if (lastSeparator == std::string::npos) return Walk::Done;
  const std::string folder = path.substr(0, lastSeparator + 1);
  if (checked != nullptr && checked->all.contains(folder)) return Walk::Done;
  std::size_t start = checked != nullptr ? CommonFolders(folder, checked->last) : 0;
  // A destination that is a folder (through links or not, in any case) has only folders on its
  // way, and nothing to make there: the walk starts below it, with one look instead of one per
  // folder. An empty piece in it would stop the walk, so such a destination is walked.
  if (start == 0 && destinationLength > 1 && destinationLength <= folder.size() &&
      folder.find("\\\\") >= destinationLength) {
    std::uint32_t attributes = 0;
    if (plat::GetAttributes(folder.substr(0, destinationLength - 1), attributes) == plat::kOk &&
        (attributes & plat::kAttrDirectory) != 0) {
      start = destinationLength;
    }
  }
  if (start == 0) {
    if (folder[0] == '\\') {
      start = 1;
    } else if (folder.size() > 2 && folder[1] == ':') {
      // Without the drive's root, the pieces would land under the current folder instead.
      std::uint32_t attributes = 0;
      if (plat::GetAttributes(folder.substr(0, 3), attributes) != plat::kOk ||
          (attributes & plat::kAttrDirectory) == 0) {
        return Walk::Stopped;
      }
      start = 3;
    }
  }
  for (std::size_t end = start; start < folder.size(); start = end + 1) {
    end = folder.find('\\', start);
    if (end == start) return Walk::Stopped;
    const std::string piece = folder.substr(0, end);
    std::uint32_t attributes = 0;
    if (plat::GetAttributes(piece, attributes) == plat::kOk) {
      if ((attributes & plat::kAttrReparsePoint) != 0 && start >= destinationLength) {
        return Walk::MetLink;
      }
      if ((attributes & plat::kAttrDirectory) == 0) return Walk::Stopped;
    } else if (plat::CreateFolder(piece) != plat::kOk) {
      return Walk::Stopped;
    }
  }
  if (checked != nullptr) {
    checked->all.insert(folder);
    checked->last = folder;
  }
  return Walk::Done;
}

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
    case kMethodDeflate64:
      return Inflate64(engine);
    default:
      return zrUnsupportedMethod;
  }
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

  char* const outputPath = target.OutputPath;
  if (!FitsPathLimit(outputPath)) return zrWriteError;
  ConvertSlashes(outputPath);
  const std::string path = outputPath;
  const bool folderOnly = !path.empty() && path.back() == '\\';
  // The folders below the destination are looked at before anything is made in them; those of
  // a path the caller chose whole only when the file cannot be made where it stands.
  const bool checkFolders = path.rfind('\\') + 1 > target.DestinationLength;
  if (folderOnly || checkFolders) {
    const Walk walk = CreateMissingFolders(path, target.DestinationLength, target.Checked);
    if (walk == Walk::MetLink) return zrWriteError;
    if (folderOnly) return zrOk;
  }
  MemberFile file(member.OutputFile, outputPath);
  if (!file.Create()) {
    if (checkFolders) return zrWriteError;
    CreateMissingFolders(path, target.DestinationLength, nullptr);
    if (!file.Create()) return zrWriteError;
  }

  WindowStorage window(engine.Output, method);
  BeginMember(engine, notifyWindow, notifyCommand);
  std::int32_t result = DecodeByMethod(engine, method);
  if (result == zrWriteError && engine.Output.LimitPassed) result = zrBadData;
  FinishCrc(member.RunningCrc);
  if (result != zrOk) return result;
  window.AllWrittenOut();
  if (member.RunningCrc != expectedCrc) return zrCrcMismatch;
  if (engine.Output.BytesWritten != expectedSize) return zrBadData;
  if (!file.Commit(dosDateTime)) return zrWriteError;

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
    const char* const lastSeparator = std::strrchr(outputPath, '\\');
    const char* const lastSlash = std::strrchr(outputPath, '/');
    const char* const last = lastSlash > lastSeparator ? lastSlash : lastSeparator;
    target.DestinationLength =
        last != nullptr ? static_cast<std::size_t>(last - outputPath + 1) : 0;
  }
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
