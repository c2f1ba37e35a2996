// The Win32 half's boundary: the program's code page 1252 texts, with their escapes for
// characters beyond it, to the wide-character strings of the Windows API and back, and Windows
// error codes as the layer reports them.
// For the Win32 half of platform/ only.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/Os.h"

namespace plat::win32 {

// A code page 1252 text to UTF-16: every byte has its character (Windows' own table for code
// page 1252, not the system's ANSI code page), every escape its UTF-16 unit.
std::wstring Wide(std::string_view text);
// UTF-16 to a code page 1252 text: a unit the code page cannot hold becomes an escape, so that
// nothing is lost.
std::string Narrow(std::wstring_view text);

// A path for the API: kPathNotFound for an empty one, one with an embedded zero (which would
// cut the name short) or one of MAX_PATH (260) UTF-16 units or more, which the API refuses
// without long-path support (Wine takes them), else kOk with wide holding it.
ErrorCode WidePath(std::string_view path, std::wstring& wide);

// The layer's code for a Windows error code: invalid names and paths too long for the API
// (123, 161, 206, 267) are 3 as the layer's contract has it, a full disk (39, 112) is 101, and
// the end of a file (38) is 100. Every other code is passed as Windows gives it.
ErrorCode FromWindows(unsigned long code);
// FromWindows(GetLastError()); kAccessDenied when the failed call left no code, so that a
// failure never reads as success.
ErrorCode LastError();

}  // namespace plat::win32
