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

// The folders joined with every component as given.
std::string AsGivenFolder(const std::string& root, std::span<const std::string_view> folders) {
  std::string folder = root;
  for (const std::string_view part : folders) {
    folder = detail::JoinNative(folder, Cp1252ToUtf8(part));
  }
  return folder;
}

// Finds the folder that the components lead to from root and looks up each name in it (none
// "." or ".."). The folder as given is the answer whenever it exists so (see OnExistingPath);
// only a folder missing as given is walked component by component. folder becomes its native
// path; the names stay NoFolder when one of its components is missing.
void LookUpInFolder(const std::string& root, std::span<const std::string_view> folders,
                    std::span<detail::NameQuery> names, std::string& folder) {
  folder = AsGivenFolder(root, folders);
  detail::LookUpNames(folder, names);
  if (names.front().found != detail::Lookup::NoFolder) return;
  folder = root;
  if (WalkFolders(folders, folder)) detail::LookUpNames(folder, names);
}

// The native path of a name looked up in folder: the form found, else the name as given.
std::string NativeName(const std::string& folder, const detail::NameQuery& query,
                       detail::LastComponent& last) {
  if (query.found == detail::Lookup::Found) {
    last = detail::LastComponent::Present;
    return detail::JoinNative(folder, query.native);
  }
  last = detail::LastComponent::Absent;
  return detail::JoinNative(folder, Cp1252ToUtf8(query.name));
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
  if (IsDots(lastPart)) {
    std::string folder = AsGivenFolder(root, folders);
    if (!IsFolder(folder)) {
      folder = root;
      WalkFolders(folders, folder);
    }
    native = JoinNative(folder, lastPart);
  } else {
    NameQuery query(lastPart);
    std::string folder;
    LookUpInFolder(root, folders, std::span(&query, 1), folder);
    native = NativeName(folder, query, last);
  }
  if (IsSeparator(path.back()) && native.back() != '/') native += '/';
  return kOk;
}

bool ResolveSiblings(std::string_view from, std::string_view to, std::string& nativeFrom,
                     std::string& nativeTo) {
  if (CheckForm(from) != kOk || CheckForm(to) != kOk) return false;
  const auto folderLength = [](std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? 0 : separator + 1;
  };
  const std::size_t length = folderLength(from);
  if (length != folderLength(to) || from.substr(0, length) != to.substr(0, length)) return false;
  const std::string_view fromName = from.substr(length);
  const std::string_view toName = to.substr(length);
  if (fromName.empty() || toName.empty() || IsDots(fromName) || IsDots(toName)) return false;

  const std::string root = IsSeparator(from.front()) ? "/" : "";
  const std::vector<std::string_view> folders = SplitComponents(from.substr(0, length));
  detail::NameQuery queries[2] = {detail::NameQuery(fromName), detail::NameQuery(toName)};
  std::string folder;
  LookUpInFolder(root, folders, queries, folder);
  LastComponent last;
  nativeFrom = NativeName(folder, queries[0], last);
  nativeTo = NativeName(folder, queries[1], last);
  return true;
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
