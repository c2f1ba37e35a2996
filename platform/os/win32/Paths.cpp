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

bool StaysInside(std::string_view relativePath) {
  if (!relativePath.empty() && detail::IsSeparator(relativePath.front())) return false;
  if (detail::HasDrivePrefix(relativePath)) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= relativePath.size(); ++i) {
    if (i < relativePath.size() && !detail::IsSeparator(relativePath[i])) continue;
    if (relativePath.substr(start, i - start) == "..") return false;
    start = i + 1;
  }
  return true;
}

}  // namespace plat
