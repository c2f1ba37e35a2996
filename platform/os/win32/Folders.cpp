// Deleting, moving and attributes of files; creating, removing and changing folders; full paths;
// the first-match search: each the Windows call itself, its error the layer's code.
#include <string>
#include <vector>

#include "platform/os/OsInternal.h"
#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Win32Os.h"
#include "platform/os/win32/Windows.h"

namespace plat {
namespace {

// The text a call that fills a caller's buffer gives, growing the buffer as the call asks.
template <typename Call>
std::wstring Fetch(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

struct FindCloser {
  HANDLE handle;
  ~FindCloser() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

bool IsDotEntry(const WIN32_FIND_DATAW& entry) {
  const std::wstring_view name = entry.cFileName;
  return name == L"." || name == L"..";
}

}  // namespace

namespace detail {

ErrorCode RefuseReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool readOnlyFile = attributes != INVALID_FILE_ATTRIBUTES &&
                            (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return readOnlyFile ? kAccessDenied : kOk;
}

}  // namespace detail

ErrorCode DeleteFile(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Delete, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  if (const ErrorCode refused = detail::RefuseReadOnly(wide)) return refused;
  if (!DeleteFileW(wide.c_str())) return win32::LastError();
  return kOk;
}

namespace {

constexpr ErrorCode kNotSameDevice = 17;  // ERROR_NOT_SAME_DEVICE

// Copies the bytes and the times of one open file to another.
ErrorCode CopyContents(HANDLE source, HANDLE target) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return win32::LastError();
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(target, buffer.data(), got, &put, nullptr)) return win32::LastError();
    if (put != got) return kDiskFull;
  }
  FILETIME created{}, accessed{}, written{};
  if (!GetFileTime(source, &created, &accessed, &written) ||
      !SetFileTime(target, &created, &accessed, &written)) {
    return win32::LastError();
  }
  return kOk;
}

// A move to another volume, in the order the POSIX half keeps (Os.h): a copy under the
// destination's name + kMoveCopySuffix, flushed and renamed into place, the destination's folder
// flushed, and only then the source deleted. MoveFileEx's own copy would write the destination's
// name directly, so that a move cut short could leave a partial file there.
ErrorCode MoveAcross(std::string_view from, std::string_view to, const std::wstring& wideFrom,
                     const std::wstring& wideTo) {
  const DWORD attributes = GetFileAttributesW(wideFrom.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::LastError();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kNotSameDevice;
  if (GetFileAttributesW(wideTo.c_str()) != INVALID_FILE_ATTRIBUTES) return kFileExists;
  const std::string part = std::string(to) + kMoveCopySuffix;
  const std::wstring widePart = wideTo + win32::Wide(kMoveCopySuffix);
  if (const ErrorCode hooked = detail::AskHook(Operation::Open, part)) return hooked;
  ErrorCode error = kOk;
  {
    const detail::HandleGuard source{CreateFileW(wideFrom.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                                 nullptr)};
    if (source.handle == INVALID_HANDLE_VALUE) return win32::LastError();
    const detail::HandleGuard target{CreateFileW(widePart.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (target.handle == INVALID_HANDLE_VALUE) return win32::LastError();
    error = detail::AskHook(Operation::Write, part);
    if (!error) error = CopyContents(source.handle, target.handle);
    if (!error) error = detail::AskHook(Operation::Flush, part);
    if (!error && !FlushFileBuffers(target.handle)) error = win32::LastError();
  }
  // The attributes as the source had them; a read-only file can still be renamed.
  if (!error && !SetFileAttributesW(widePart.c_str(), attributes)) error = win32::LastError();
  if (!error) error = detail::AskHook(Operation::Move, part);
  if (!error && !MoveFileExW(widePart.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) {
    error = win32::LastError();
    if (error == kAlreadyExists) error = kFileExists;
  }
  if (error) {
    SetFileAttributesW(widePart.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(widePart.c_str());
    return error;
  }
  const std::size_t separator = to.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    if (const ErrorCode synced = SyncFolder(to.substr(0, separator))) return synced;
  }
  if (const ErrorCode hooked = detail::AskHook(Operation::Delete, from)) return hooked;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      !SetFileAttributesW(wideFrom.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return win32::LastError();
  }
  return DeleteFileW(wideFrom.c_str()) ? kOk : win32::LastError();
}

}  // namespace

ErrorCode MoveFile(std::string_view from, std::string_view to) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Move, from)) return hooked;
  std::wstring wideFrom;
  std::wstring wideTo;
  if (const ErrorCode error = win32::WidePath(from, wideFrom)) return error;
  if (const ErrorCode error = win32::WidePath(to, wideTo)) return error;
  // As MoveFileA: never onto an existing name; a file may go to another volume as a copy.
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0)) return kOk;
  const ErrorCode error = win32::LastError();
  if (error == kNotSameDevice) return MoveAcross(from, to, wideFrom, wideTo);
  return error == kAlreadyExists ? kFileExists : error;
}

ErrorCode MoveFileReplacing(std::string_view from, std::string_view to) {
  if (const ErrorCode hooked = detail::AskHook(Operation::MoveReplacing, from)) return hooked;
  std::wstring wideFrom;
  std::wstring wideTo;
  if (const ErrorCode error = win32::WidePath(from, wideFrom)) return error;
  if (const ErrorCode error = win32::WidePath(to, wideTo)) return error;
  if (const ErrorCode refused = detail::RefuseReadOnly(wideTo)) return refused;
  // Without MOVEFILE_COPY_ALLOWED: one rename on one volume, never a copy that could be cut short.
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)) return kOk;
  return win32::LastError();
}

ErrorCode GetAttributes(std::string_view path, std::uint32_t& attributes) {
  attributes = 0;
  if (const ErrorCode hooked = detail::AskHook(Operation::GetAttributes, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  const DWORD found = GetFileAttributesW(wide.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return win32::LastError();
  attributes = found;
  return kOk;
}

ErrorCode NameOnDisk(std::string_view path, std::string& name) {
  name.clear();
  if (const ErrorCode hooked = detail::AskHook(Operation::GetAttributes, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  WIN32_FIND_DATAW found{};
  const FindCloser search{FindFirstFileW(wide.c_str(), &found)};
  if (search.handle == INVALID_HANDLE_VALUE) return win32::LastError();
  name = win32::Narrow(found.cFileName);
  return kOk;
}

ErrorCode SetAttributes(std::string_view path, std::uint32_t attributes) {
  if (const ErrorCode hooked = detail::AskHook(Operation::SetAttributes, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  if (!SetFileAttributesW(wide.c_str(), attributes)) return win32::LastError();
  return kOk;
}

ErrorCode CreateFolder(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::CreateFolder, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  if (!CreateDirectoryW(wide.c_str(), nullptr)) return win32::LastError();
  return kOk;
}

ErrorCode RemoveFolder(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::RemoveFolder, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  if (!RemoveDirectoryW(wide.c_str())) return win32::LastError();
  return kOk;
}

ErrorCode SetCurrentFolder(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::SetCurrentFolder, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  if (!SetCurrentDirectoryW(wide.c_str())) return win32::LastError();
  return kOk;
}

std::string CurrentFolder() {
  return win32::Narrow(
      Fetch([](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); }));
}

std::string ExpandPath(std::string_view path) {
  if (path.empty()) return CurrentFolder();
  const std::wstring wide = win32::Wide(path);
  const std::wstring full = Fetch([&wide](DWORD size, wchar_t* buffer) {
    return GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
  });
  return full.empty() ? std::string(path) : win32::Narrow(full);
}

bool Exists(std::string_view path) {
  std::wstring wide;
  if (win32::WidePath(path, wide) != kOk) return false;
  // A search finds no folder named with a trailing separator; the folder's attributes do.
  if (detail::IsSeparator(path.back())) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  WIN32_FIND_DATAW entry{};
  const FindCloser search{FindFirstFileW(wide.c_str(), &entry)};
  if (search.handle == INVALID_HANDLE_VALUE) return false;
  // A pattern finds "." and ".." in every folder but a drive's root; they name no entry.
  const std::size_t cut = path.find_last_of("\\/");
  const bool pattern =
      path.find_first_of("*?", cut == std::string_view::npos ? 0 : cut) != std::string_view::npos;
  while (pattern && IsDotEntry(entry)) {
    if (!FindNextFileW(search.handle, &entry)) return false;
  }
  return true;
}

}  // namespace plat
