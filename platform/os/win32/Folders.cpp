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

ErrorCode MoveFile(std::string_view from, std::string_view to) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Move, from)) return hooked;
  std::wstring wideFrom;
  std::wstring wideTo;
  if (const ErrorCode error = win32::WidePath(from, wideFrom)) return error;
  if (const ErrorCode error = win32::WidePath(to, wideTo)) return error;
  // As MoveFileA: never onto an existing name; a file may go to another volume as a copy.
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_COPY_ALLOWED)) return kOk;
  const ErrorCode error = win32::LastError();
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
