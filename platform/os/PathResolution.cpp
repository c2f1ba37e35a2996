// Windows-form paths to native ones: separators, the root, drives, and the case-insensitive
// matching of components that already exist.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/Cp1252.h"
#include "platform/os/OsInternal.h"

namespace plat {
namespace {

std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || detail::IsSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (cp1252::ToUpper(static_cast<std::uint8_t>(a[i])) !=
        cp1252::ToUpper(static_cast<std::uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The native name of the entry in folder that matches the code page 1252 name without regard
// to case. Names the code page cannot hold never match. When several differ only in case, the
// lowest in byte order wins, so the choice does not depend on the directory's order.
std::optional<std::string> FindIgnoringCase(const std::string& folder, std::string_view name) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  std::string converted;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!detail::Utf8ToCp1252Exact(entryName, converted)) continue;
    if (!SameIgnoringCase(converted, name)) continue;
    if (!best || entryName < *best) best = std::string(entryName);
  }
  return best;
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

}  // namespace

namespace detail {

bool HasDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

ErrorCode ErrorFor(int err, const std::string& native) {
  if (err != ENOENT) return FromErrno(err);
  const std::size_t end = native.find_last_not_of('/');
  const std::size_t slash = end == std::string::npos ? 0 : native.find_last_of('/', end);
  const std::string folder =
      slash == std::string::npos ? "." : native.substr(0, slash == 0 ? 1 : slash);
  struct stat st {};
  const bool folderExists = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return folderExists ? kFileNotFound : kPathNotFound;
}

}  // namespace detail

ErrorCode ResolvePath(std::string_view path, std::string& native) {
  native.clear();
  // An embedded zero would cut the name short at the system call.
  if (path.empty() || path.find('\0') != std::string_view::npos) return kPathNotFound;
  if (detail::HasDrivePrefix(path)) return kPathNotFound;

  if (detail::IsSeparator(path.front())) native = "/";
  // Once a component is missing, nothing below it can exist: stop looking.
  bool lookingUp = true;
  for (const std::string_view part : SplitComponents(path)) {
    std::string name = Cp1252ToUtf8(part);
    if (lookingUp && part != "." && part != "..") {
      struct stat st {};
      if (lstat(Join(native, name).c_str(), &st) != 0) {
        if (std::optional<std::string> match = FindIgnoringCase(native, part)) {
          name = std::move(*match);
        } else {
          lookingUp = false;
        }
      }
    }
    native = Join(native, name);
  }
  // A trailing separator names a folder, as on Windows: "name\" is never opened, created or
  // deleted as a file.
  if (detail::IsSeparator(path.back()) && native.back() != '/') native += '/';
  return kOk;
}

bool StaysInside(std::string_view relativePath) {
  if (!relativePath.empty() && detail::IsSeparator(relativePath.front())) return false;
  if (detail::HasDrivePrefix(relativePath)) return false;
  for (const std::string_view part : SplitComponents(relativePath)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace plat
