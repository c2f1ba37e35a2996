// Paths on Windows: the system itself matches names without regard to case and takes both
// separators, so resolving only checks the text and turns '/' into '\'.
#include <string>

#include "platform/os/OsInternal.h"
#include "platform/os/win32/WideText.h"

namespace plat {

namespace detail {

bool HasDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace detail

ErrorCode ResolvePath(std::string_view path, std::string& native) {
  native.clear();
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  native = std::string(path);
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  return kOk;
}

}  // namespace plat
