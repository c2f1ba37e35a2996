/*
 * Wide and Narrow convert between the layer's code page 1252 texts and UTF-16, with escapes
 * carrying the units the code page lacks, so text converted one way and back comes out unchanged.
 * WidePath runs Wide on a path and adds the checks the API needs. FromWindows and LastError turn
 * Windows error codes into the layer's ErrorCode, which every failing call in the Win32 half
 * returns.
 */
#include "platform/os/win32/WideText.h"

#include "platform/os/PathEscapes.h"
#include "platform/os/win32/Windows.h"

namespace plat::win32 {
namespace {
constexpr UINT kCodePage = 1252;
}  // namespace

namespace {

// Code page 1252 to UTF-16 with Windows' own table: one unit per byte.
void AppendConverted(std::string_view text, std::wstring& wide) {
  if (text.empty()) return;
  const std::size_t at = wide.size();
  const int size = static_cast<int>(text.size());
  wide.resize(at + text.size());
  // Each byte gives one unit, so text.size() units of room suffice; the resize after trims to what
  // the call wrote, and a failed call (0) removes the room again.
  const int length = MultiByteToWideChar(kCodePage, 0, text.data(), size, wide.data() + at, size);
  wide.resize(at + static_cast<std::size_t>(length));
}

}  // namespace

std::wstring Wide(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t at = text.find(kEscape); at != std::string_view::npos;
       at = text.find(kEscape, at + 1)) {
    char16_t unit = 0;
    // An escape marker that ReadEscape rejects stays plain text and is converted with its
    // neighbours.
    if (!detail::ReadEscape(text, at, unit)) continue;
    AppendConverted(text.substr(done, at - done), wide);
    wide += static_cast<wchar_t>(unit);
    done = at + kEscapeLength;
    // The scan resumes after the escape; at is set one short because the loop's find starts at at
    // + 1.
    at = done - 1;
  }
  AppendConverted(text.substr(done), wide);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const wchar_t unit : text) {
    int byte = -1;
    if (detail::HeldAsByte(static_cast<char32_t>(unit), byte))
      narrow += static_cast<char>(byte);
    else
      detail::AppendEscape(static_cast<char16_t>(unit), narrow);
  }
  return narrow;
}

ErrorCode WidePath(std::string_view path, std::wstring& wide) {
  wide.clear();
  // The zero is checked here because the wide string would end at it once passed through c_str.
  if (path.empty() || path.find('\0') != std::string_view::npos) return kPathNotFound;
  wide = Wide(path);
  // The limit counts UTF-16 units after conversion, so an escape counts as one.
  if (wide.size() >= MAX_PATH) {
    wide.clear();
    return kPathNotFound;
  }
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
