#include "platform/os/win32/WideText.h"

#include "platform/os/win32/Windows.h"

namespace plat::win32 {
namespace {
constexpr UINT kCodePage = 1252;
}  // namespace

std::wstring Wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  // Code page 1252 has one UTF-16 unit per byte.
  const int length = MultiByteToWideChar(kCodePage, 0, text.data(), size, wide.data(), size);
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

std::string Narrow(std::wstring_view text, bool* exact) {
  if (exact != nullptr) *exact = true;
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  // A surrogate pair becomes one '?': at most one byte per UTF-16 unit.
  std::string narrow(static_cast<std::size_t>(size), '\0');
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text.data(), size,
                                         narrow.data(), size, "?", &usedDefault);
  narrow.resize(static_cast<std::size_t>(length));
  if (exact != nullptr) *exact = usedDefault == FALSE;
  return narrow;
}

ErrorCode WidePath(std::string_view path, std::wstring& wide) {
  wide.clear();
  if (path.empty() || path.size() >= MAX_PATH || path.find('\0') != std::string_view::npos) {
    return kPathNotFound;
  }
  wide = Wide(path);
  return kOk;
}

ErrorCode FromWindows(unsigned long code) {
  switch (code) {
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return kDiskFull;
    case ERROR_HANDLE_EOF:
      return kReadPastEnd;
    default:
      return static_cast<ErrorCode>(code);
  }
}

ErrorCode LastError() {
  const ErrorCode code = FromWindows(GetLastError());
  // A failed call that left no code still failed.
  return code != kOk ? code : kAccessDenied;
}

}  // namespace plat::win32
