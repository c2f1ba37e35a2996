// Windows-form paths to native ones: separators, the root, drives, and the case-insensitive
// matching of components that already exist (through the kept folder listings).
#include <sys/stat.h>

#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "platform/os/FolderCache.h"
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

bool IsDots(std::string_view part) {
  return part == "." || part == "..";
}

ErrorCode CheckForm(std::string_view path) {
  // An embedded zero would cut the name short at the system call.
  if (path.empty() || path.find('\0') != std::string_view::npos) return kPathNotFound;
  if (detail::HasDrivePrefix(path)) return kPathNotFound;
  return kOk;
}

// Appends the folders one by one to native, each found as Windows finds it: the name as
// given when it exists so, else its lowest other-case form. Once one is missing nothing below
// it can exist, and the rest is appended as given. Returns false when one was missing.
bool WalkFolders(std::span<const std::string_view> parts, std::string& native) {
  bool lookingUp = true;
  for (const std::string_view part : parts) {
    std::string name = Cp1252ToUtf8(part);
    if (lookingUp && !IsDots(part)) {
      struct stat st {};
      if (lstat(detail::JoinNative(native, name).c_str(), &st) != 0) {
        std::string found;
        if (detail::LookUpName(native, part, found) == detail::Lookup::Found) {
          name = std::move(found);
        } else {
          lookingUp = false;
        }
      }
    }
    native = detail::JoinNative(native, name);
  }
  return lookingUp;
}

bool IsFolder(const std::string& native) {
  struct stat st {};
  return stat(native.empty() ? "." : native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace detail {

bool HasDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

std::string JoinNative(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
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

ErrorCode AsGiven(std::string_view path, std::string& native) {
  native.clear();
  if (const ErrorCode error = CheckForm(path)) return error;
  if (IsSeparator(path.front())) native = "/";
  for (const std::string_view part : SplitComponents(path)) {
    native = JoinNative(native, Cp1252ToUtf8(part));
  }
  // A trailing separator names a folder, as on Windows: "name\" is never opened, created or
  // deleted as a file.
  if (IsSeparator(path.back()) && native.back() != '/') native += '/';
  return kOk;
}

ErrorCode Resolve(std::string_view path, std::string& native, LastComponent& last) {
  native.clear();
  last = LastComponent::NotLookedUp;
  if (const ErrorCode error = CheckForm(path)) return error;
  const std::string root = IsSeparator(path.front()) ? "/" : "";
  const std::vector<std::string_view> parts = SplitComponents(path);
  if (parts.empty()) {
    native = root;
    return kOk;
  }
  const std::string_view lastPart = parts.back();
  const std::span<const std::string_view> folders(parts.data(), parts.size() - 1);

  // The folder as given is the answer whenever it exists so (see OnExistingPath); only a
  // folder missing as given is walked component by component.
  std::string folder = root;
  for (const std::string_view part : folders) folder = JoinNative(folder, Cp1252ToUtf8(part));
  bool lookingUp = true;
  Lookup found = Lookup::NoFolder;
  std::string name;
  if (!IsDots(lastPart)) {
    found = LookUpName(folder, lastPart, name);
  } else if (IsFolder(folder)) {
    found = Lookup::Absent;
  }
  if (found == Lookup::NoFolder) {
    folder = root;
    lookingUp = WalkFolders(folders, folder);
    if (lookingUp && !IsDots(lastPart)) found = LookUpName(folder, lastPart, name);
  }

  if (IsDots(lastPart)) {
    native = JoinNative(folder, lastPart);
  } else if (lookingUp && found == Lookup::Found) {
    native = JoinNative(folder, name);
    last = LastComponent::Present;
  } else {
    native = JoinNative(folder, Cp1252ToUtf8(lastPart));
    last = LastComponent::Absent;
  }
  if (IsSeparator(path.back()) && native.back() != '/') native += '/';
  return kOk;
}

}  // namespace detail

ErrorCode ResolvePath(std::string_view path, std::string& native) {
  detail::LastComponent last;
  return detail::Resolve(path, native, last);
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
