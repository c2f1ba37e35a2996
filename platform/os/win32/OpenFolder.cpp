// Folders held open by handle, and the names in them, on the native API: every name is opened by
// NtCreateFile relative to the folder's handle (OBJECT_ATTRIBUTES.RootDirectory), which looks it
// up in that folder alone, and with FILE_OPEN_REPARSE_POINT, which opens a link or junction of
// that name itself instead of what it leads to. A folder so opened that is a link or junction is
// refused; a file is renamed and deleted through a handle of its own (FileRenameInformation with
// the folder as root, FileDispositionInformation). The Win32 path calls cannot do this: each
// takes a whole path, which the system walks again, through whatever links lie on it by then.
//
// Wine takes the same calls (a root directory handle, FILE_OPEN_REPARSE_POINT); it shows the
// links of the Linux file system as what they lead to, so there the walk is as safe as Wine's
// view of the disk allows.
#include <winternl.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/os/OsInternal.h"
#include "platform/os/ReplacementNames.h"
#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Win32Os.h"
#include "platform/os/win32/Windows.h"

namespace plat {
namespace {

// Not in every SDK's headers (ntstatus.h; winnt.h).
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr ULONG kFileCreated = 2;                // IO_STATUS_BLOCK.Information after FILE_CREATE
constexpr ULONG kNameSurrogateBit = 0x20000000;  // IsReparseTagNameSurrogate: links, junctions
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(int value) {
  return LongToHandle(value);
}

ErrorCode FromStatus(NTSTATUS status) {
  const ErrorCode code = win32::FromWindows(RtlNtStatusToDosError(status));
  return code != kOk ? code : kAccessDenied;
}

std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), size);
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  std::string utf8(static_cast<std::size_t>(size) * 3, '\0');
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

// Opens name in the folder open at root, as NtCreateFile does with a root directory: looked up
// there alone, without regard to case, a link or junction of that name opened itself.
NTSTATUS OpenIn(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                ULONG disposition, ULONG options, HANDLE& handle,
                ULONG_PTR* information = nullptr) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (status < 0) handle = INVALID_HANDLE_VALUE;
  if (information != nullptr) *information = io.Information;
  return status;
}

struct Facts {
  DWORD attributes = 0;
  ULONG reparseTag = 0;
  std::uint64_t id = 0;
};

bool FactsOf(HANDLE handle, Facts& facts) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  facts.attributes = tag.FileAttributes;
  facts.reparseTag = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? tag.ReparseTag : 0;
  facts.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// A link or a junction (a reparse point that names another place); other reparse points, such
// as those of files kept in a cloud, are folders and files like any other.
bool IsLink(const Facts& facts) {
  return (facts.reparseTag & kNameSurrogateBit) != 0;
}

ErrorCode SetBasicAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times 0: left as they are
  // Never 0, which would mean "no change": a file without any is "normal".
  const DWORD settable = attributes & kSettableAttributes;
  basic.FileAttributes = settable != 0 ? settable : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
    return win32::LastError();
  }
  return kOk;
}

// Deletes the file open at handle (opened with DELETE and FILE_WRITE_ATTRIBUTES access), also
// when it is read-only, as the layer's own file.
ErrorCode DeleteOpen(HANDLE handle, const Facts& facts) {
  if ((facts.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    if (const ErrorCode error =
            SetBasicAttributes(handle, facts.attributes & ~FILE_ATTRIBUTE_READONLY)) {
      return error;
    }
  }
  // Its one member is named DeleteFile, a name <windows.h> turns into a macro.
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return win32::LastError();
  }
  return kOk;
}

// Deletes the file native names in the folder open at root if it is still the file with id (0:
// whichever file it is), never a folder or a link's target.
ErrorCode DeleteIn(HANDLE root, const std::string& native, std::uint64_t id) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      OpenIn(root, WideFromUtf8(native), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
             kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, opened);
  if (status == kStatusObjectNameNotFound) return kOk;
  if (status < 0) return FromStatus(status);
  const detail::HandleGuard guard(opened);
  Facts facts;
  if (!FactsOf(opened, facts)) return win32::LastError();
  if (id != 0 && facts.id != id) return kOk;
  return DeleteOpen(opened, facts);
}

// Makes the file name in the folder open at root, open for reading and writing.
ErrorCode MakeFile(HANDLE root, const std::wstring& name, HANDLE& handle, std::uint64_t& id) {
  // Others may read the file while it is open, but not write it, as File::Open has it.
  const NTSTATUS status = OpenIn(root, name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                 FILE_CREATE, FILE_NON_DIRECTORY_FILE, handle);
  if (status == kStatusObjectNameCollision) return kFileExists;
  if (status < 0) return FromStatus(status);
  Facts facts;
  FactsOf(handle, facts);
  id = facts.id;
  return kOk;
}

}  // namespace

Folder::~Folder() {
  if (fd_ >= 0) CloseHandle(Handle(fd_));
}

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) CloseHandle(Handle(fd_));
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

ErrorCode Folder::Open(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::OpenFolder, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  const HANDLE handle = detail::OpenFolderHandle(wide, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return win32::LastError();
  Facts facts;
  if (!FactsOf(handle, facts) || (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    return kPathNotFound;
  }
  if (fd_ >= 0) CloseHandle(Handle(fd_));
  fd_ = HandleToLong(handle);
  path_ = std::string(path);
  return kOk;
}

ErrorCode Folder::OpenChild(std::string_view name, bool create, Folder& child, bool* made) {
  if (made != nullptr) *made = false;
  std::string childPath;
  if (const ErrorCode error = ChildPath(name, Operation::OpenFolder, childPath)) return error;
  const std::wstring wide = win32::Wide(name);
  HANDLE handle = INVALID_HANDLE_VALUE;
  NTSTATUS status =
      OpenIn(Handle(fd_), wide, GENERIC_READ, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, handle);
  if (status == kStatusObjectNameNotFound && create) {
    if (const ErrorCode hooked = detail::AskHook(Operation::CreateFolder, childPath)) {
      return hooked;
    }
    ULONG_PTR information = 0;
    status = OpenIn(Handle(fd_), wide, GENERIC_READ, kShareAll, FILE_OPEN_IF, FILE_DIRECTORY_FILE,
                    handle, &information);
    if (status >= 0 && made != nullptr) *made = information == kFileCreated;
  }
  if (status == kStatusObjectNameNotFound) return kFileNotFound;
  if (status == kStatusNotADirectory) return kPathNotFound;
  if (status < 0) return FromStatus(status);
  Facts facts;
  if (!FactsOf(handle, facts)) {
    const ErrorCode error = win32::LastError();
    CloseHandle(handle);
    return error;
  }
  if (IsLink(facts)) {
    CloseHandle(handle);
    return kStoppedOnLink;
  }
  if (child.fd_ >= 0) CloseHandle(Handle(child.fd_));
  child.fd_ = HandleToLong(handle);
  child.path_ = std::move(childPath);
  return kOk;
}

ErrorCode Folder::CreateNew(std::string_view name, File& file, MadeFile& made) {
  std::string path;
  if (const ErrorCode error = ChildPath(name, Operation::Open, path)) return error;
  std::uint64_t id = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const ErrorCode error = MakeFile(Handle(fd_), win32::Wide(name), handle, id)) return error;
  Adopt(file, HandleToLong(handle), std::move(path), made, Cp1252ToUtf8(name), name, id);
  return kOk;
}

ErrorCode Folder::CreateReplacement(std::string_view name, File& file, MadeFile& made) {
  std::string path;
  if (const ErrorCode error = ChildPath(name, Operation::Open, path)) return error;
  const std::string target = Cp1252ToUtf8(name);
  // A name of this form that exists is left alone, whoever made it: another is drawn.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string native = detail::ReplacementName(target);
    std::uint64_t id = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const ErrorCode error = MakeFile(Handle(fd_), WideFromUtf8(native), handle, id);
    if (error == kFileExists) continue;
    if (error != kOk) return error;
    Adopt(file, HandleToLong(handle), std::move(path), made, std::move(native), name, id);
    return kOk;
  }
  return kFileExists;
}

ErrorCode Folder::PutInPlace(const MadeFile& made, std::string_view name) {
  if (fd_ < 0 || !made.IsSet()) return kInvalidHandle;
  if (!detail::IsOneName(name)) return kPathNotFound;
  if (const ErrorCode hooked =
          detail::AskHook(Operation::MoveReplacing, detail::JoinWindowsPath(path_, name))) {
    return hooked;
  }
  const std::wstring wide = win32::Wide(name);
  // What stands at the name: a folder is not replaced; a read-only file is made writable first,
  // since Windows replaces none. A link is replaced itself.
  HANDLE existing = INVALID_HANDLE_VALUE;
  const NTSTATUS found = OpenIn(Handle(fd_), wide, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                kShareAll, FILE_OPEN, 0, existing);
  if (found >= 0) {
    const detail::HandleGuard guard(existing);
    Facts facts;
    if (!FactsOf(existing, facts)) return win32::LastError();
    if (!IsLink(facts) && (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kAccessDenied;
    if (!IsLink(facts) && (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      if (const ErrorCode error =
              SetBasicAttributes(existing, facts.attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return error;
      }
    }
  }
  HANDLE replacement = INVALID_HANDLE_VALUE;
  const NTSTATUS opened =
      OpenIn(Handle(fd_), WideFromUtf8(made.native_), DELETE | FILE_READ_ATTRIBUTES, kShareAll,
             FILE_OPEN, FILE_NON_DIRECTORY_FILE, replacement);
  if (opened < 0) return FromStatus(opened);
  const detail::HandleGuard guard(replacement);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFORMATION) + wide.size() * sizeof(wchar_t));
  auto* const rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = Handle(fd_);
  rename->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  wide.copy(rename->FileName, wide.size());
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(replacement, &io, rename, static_cast<ULONG>(buffer.size()),
                           static_cast<FILE_INFORMATION_CLASS>(10));  // FileRenameInformation
  return status < 0 ? FromStatus(status) : kOk;
}

ErrorCode Folder::Discard(File& file, const MadeFile& made) {
  if (fd_ < 0 || !made.IsSet()) return kInvalidHandle;
  if (const ErrorCode hooked =
          detail::AskHook(Operation::Delete, detail::JoinWindowsPath(path_, made.name_))) {
    return hooked;
  }
  // The file was opened without sharing its deletion: closed first, then found again by name.
  file.Close();
  return DeleteIn(Handle(fd_), made.native_, made.id_);
}

ErrorCode Folder::SetAttributes(std::uint32_t attributes) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::SetAttributes, path_)) return hooked;
  const HANDLE writable =
      ReOpenFile(Handle(fd_), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (writable == INVALID_HANDLE_VALUE) return win32::LastError();
  const detail::HandleGuard guard(writable);
  return SetBasicAttributes(writable, attributes);
}

ErrorCode Folder::DeleteLeftReplacements(const std::vector<std::string>& names) {
  if (fd_ < 0) return kInvalidHandle;
  const detail::ReplacementsFor replacements(names);
  const HANDLE listed = ReOpenFile(Handle(fd_), FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll,
                                   FILE_FLAG_BACKUP_SEMANTICS);
  if (listed == INVALID_HANDLE_VALUE) return win32::LastError();
  std::vector<std::pair<std::string, std::string_view>> left;
  {
    const detail::HandleGuard guard(listed);
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (FILE_INFO_BY_HANDLE_CLASS type = FileIdBothDirectoryRestartInfo;;
         type = FileIdBothDirectoryInfo) {
      if (!GetFileInformationByHandleEx(listed, type, buffer.data(),
                                        static_cast<DWORD>(buffer.size()))) {
        if (GetLastError() == ERROR_NO_MORE_FILES) break;
        return win32::LastError();
      }
      for (std::size_t at = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
        const std::string native = Utf8FromWide(
            std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
        if (const std::string* name = replacements.Find(native)) left.emplace_back(native, *name);
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
  }
  for (const auto& [native, name] : left) {
    if (const ErrorCode hooked =
            detail::AskHook(Operation::Delete, detail::JoinWindowsPath(path_, name))) {
      return hooked;
    }
    if (const ErrorCode error = DeleteIn(Handle(fd_), native, 0)) return error;
  }
  return kOk;
}

}  // namespace plat
