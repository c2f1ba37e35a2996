// Paths as text, read the same way by both halves: the one tidy form of a path, and whether a
// relative path stays inside its folder.
#include <string>

#include "platform/os/OsInternal.h"

namespace plat {

std::string TidyPath(std::string_view path) {
  std::string tidy;
  tidy.reserve(path.size());
  std::size_t at = 0;
  if (path.size() >= 4 && detail::IsSeparator(path[0]) && detail::IsSeparator(path[1]) &&
      (path[2] == '.' || path[2] == '?') && detail::IsSeparator(path[3])) {
    // Windows' device and long-path prefixes ("\\.\", "\\?\") are kept as they are.
    tidy.append("\\\\").append(1, path[2]).append("\\");
    at = 4;
  } else if (!path.empty() && detail::IsSeparator(path[0])) {
    // The root, or a network share's "\\server\share".
    const bool share = path.size() > 1 && detail::IsSeparator(path[1]);
    tidy.append(share ? "\\\\" : "\\");
  }
  const std::size_t rootLength = tidy.size();
  bool namesFolder = false;  // the last component is followed by a separator or "."
  while (at < path.size()) {
    if (detail::IsSeparator(path[at])) {
      namesFolder = true;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < path.size() && !detail::IsSeparator(path[end])) ++end;
    const std::string_view component = path.substr(at, end - at);
    at = end;
    if (component == ".") {
      namesFolder = true;
      continue;
    }
    if (tidy.size() > rootLength) tidy += '\\';
    tidy.append(component);
    namesFolder = false;
  }
  if (namesFolder && tidy.size() > rootLength) tidy += '\\';
  return tidy;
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
