// Helpers shared by the OS layer's files; not for use outside platform/os.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/os/Os.h"

namespace plat::detail {

// Asks the installed fault hook, if any, whether the operation may run.
ErrorCode AskHook(Operation operation, std::string_view path);

// The code for a failed system call on a native path. A missing entry is told apart as Windows
// does: "file not found" (2) when its folder exists, "path not found" (3) when it does not.
ErrorCode ErrorFor(int err, const std::string& native);

// Converts UTF-8 to code page 1252 only when every character has a byte there.
bool Utf8ToCp1252Exact(std::string_view text, std::string& out);

// A native path from the OS turned into the program's Windows form: code page 1252, '\'.
std::string ToWindowsForm(std::string_view native);

inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The current folder as the OS names it; empty when it cannot be told (it was removed).
std::string NativeCurrentFolder();

// "X:" at the start: a drive, which has no meaning on POSIX.
bool HasDrivePrefix(std::string_view path);

// A regular file without the owner's write bit carries the read-only attribute.
inline bool IsReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

}  // namespace plat::detail
