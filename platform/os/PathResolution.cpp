// Windows-form paths to native ones: separators, the root, drives, and the case-insensitive
// matching of components that already exist (through the kept folder listings).
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/FolderCache.h"
#include "platform/os/OsInternal.h"

namespace plat {
namespace {

// The components of a path (the runs between separators) one by one, without copies.
class Components {
 public:
  explicit Components(std::string_view path) : rest_(path) {}

  bool Next(std::string_view& part) {
    std::size_t start = 0;
    while (start < rest_.size() && detail::IsSeparator(rest_[start])) ++start;
    if (start == rest_.size()) return false;
    std::size_t end = start + 1;
    while (end < rest_.size() && !detail::IsSeparator(rest_[end])) ++end;
    part = rest_.substr(start, end - start);
    rest_.remove_prefix(end);
    return true;
  }

 private:
  std::string_view rest_;
};

bool IsDots(std::string_view part) {
  return part == "." || part == "..";
}

ErrorCode CheckForm(std::string_view path) {
  // An embedded zero would cut the name short at the system call.
  if (path.empty() || path.find('\0') != std::string_view::npos) return kPathNotFound;
  if (detail::HasDrivePrefix(path)) return kPathNotFound;
  return kOk;
}

// The length of the folder part of a path: up to and with its last separator (0: none).
std::size_t FolderPartLength(std::string_view path) {
  std::size_t length = path.size();
  while (length > 0 && !detail::IsSeparator(path[length - 1])) --length;
  return length;
}

// A path's last component, without the separators after it (empty: it has none), and the
// length of the folder part before it.
std::string_view LastComponentOf(std::string_view path, std::size_t& folderLength) {
  std::size_t end = path.size();
  while (end > 0 && detail::IsSeparator(path[end - 1])) --end;
  folderLength = FolderPartLength(path.substr(0, end));
  return path.substr(folderLength, end - folderLength);
}

// How many of the leading folders of folders, the last one left out, exist as given below
// native, found from the deepest one up: a path that exists has every folder above it, and the
// folders are walked because one near the end is missing. nullopt when a component is dots.
std::optional<std::size_t> FoldersExistingAsGiven(std::string_view folders,
                                                  const std::string& native) {
  std::string path = native;
  std::vector<std::size_t> ends;
  Components parts(folders);
  for (std::string_view part; parts.Next(part);) {
    if (IsDots(part)) return std::nullopt;
    detail::AppendConverted(path, part);
    ends.push_back(path.size());
  }
  for (std::size_t count = ends.empty() ? 0 : ends.size() - 1; count > 0; --count) {
    path.resize(ends[count - 1]);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return count;
  }
  return 0;
}

// Appends the folders that parts has left one by one to native, each found as Windows finds it:
// the name as given when it exists so, else its lowest other-case form. Once one is missing
// nothing below it can exist, and the rest is appended as given. Returns false when one was
// missing.
bool WalkOn(Components& parts, std::string& native) {
  bool lookingUp = true;
  for (std::string_view part; parts.Next(part);) {
    const std::size_t folderLength = native.size();
    detail::AppendConverted(native, part);
    if (!lookingUp || IsDots(part)) continue;
    struct stat st {};
    if (lstat(native.c_str(), &st) == 0) continue;
    native.resize(folderLength);
    std::string found;
    if (detail::LookUpName(native, part, found) == detail::Lookup::Found) {
      detail::AppendNative(native, found);
    } else {
      lookingUp = false;
      detail::AppendConverted(native, part);
    }
  }
  return lookingUp;
}

// As WalkOn over all of folders, with the leading folders that exist as given taken at once.
bool WalkFolders(std::string_view folders, std::string& native) {
  Components parts(folders);
  const std::optional<std::size_t> asGiven = FoldersExistingAsGiven(folders, native);
  std::string_view part;
  for (std::size_t i = 0; asGiven && i < *asGiven && parts.Next(part); ++i) {
    detail::AppendConverted(native, part);
  }
  return WalkOn(parts, native);
}

bool IsFolder(const std::string& native) {
  struct stat st {};
  return stat(native.empty() ? "." : native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folders joined to root ("" or "/") with every component as given.
void AsGivenFolder(std::string_view root, std::string_view folders, std::string& folder) {
  folder.assign(root);
  Components parts(folders);
  for (std::string_view part; parts.Next(part);) detail::AppendConverted(folder, part);
}

// Finds the folder that the components of folders lead to from root and looks up each name in
// it (none "." or ".."). The folder as given is the answer whenever it exists so (see
// OnExistingPath); only a folder missing as given is walked component by component. folder
// becomes its native path; the names stay NoFolder when one of its components is missing.
void LookUpInFolder(std::string_view root, std::string_view folders,
                    std::span<detail::NameQuery> names, std::string& folder) {
  AsGivenFolder(root, folders, folder);
  detail::LookUpNames(folder, names);
  if (names.front().found != detail::Lookup::NoFolder) return;
  folder.assign(root);
  if (WalkFolders(folders, folder)) detail::LookUpNames(folder, names);
}

// Appends to the folder in native the name looked up there: the form found, else the name as
// given.
void AppendName(std::string& native, const detail::NameQuery& query, detail::LastComponent& last) {
  if (query.found == detail::Lookup::Found) {
    last = detail::LastComponent::Present;
    detail::AppendNative(native, query.native);
  } else {
    last = detail::LastComponent::Absent;
    detail::AppendConverted(native, query.name);
  }
}

std::string_view RootOf(std::string_view path) {
  return detail::IsSeparator(path.front()) ? "/" : "";
}

}  // namespace

namespace detail {

bool HasDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

void AppendNative(std::string& native, std::string_view name) {
  if (!native.empty() && native.back() != '/') native += '/';
  native.append(name);
}

void AppendConverted(std::string& native, std::string_view name) {
  if (!native.empty() && native.back() != '/') native += '/';
  AppendAsUtf8(name, native);
}

std::string JoinNative(const std::string& folder, std::string_view name) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined = folder;
  AppendNative(joined, name);
  return joined;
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
  // Room for an ASCII path: each separator becomes at most one '/'.
  native.reserve(path.size() + 1);
  AsGivenFolder(RootOf(path), path, native);
  // A trailing separator names a folder, as on Windows: "name\" is never opened, created or
  // deleted as a file.
  if (IsSeparator(path.back()) && native.back() != '/') native += '/';
  return kOk;
}

ErrorCode Resolve(std::string_view path, std::string& native, LastComponent& last) {
  native.clear();
  last = LastComponent::NotLookedUp;
  if (const ErrorCode error = CheckForm(path)) return error;
  const std::string_view root = RootOf(path);
  std::size_t folderLength = 0;
  const std::string_view lastPart = LastComponentOf(path, folderLength);
  if (lastPart.empty()) {
    native.assign(root);
    return kOk;
  }
  const std::string_view folders = path.substr(0, folderLength);
  native.reserve(path.size() + 1);
  if (IsDots(lastPart)) {
    AsGivenFolder(root, folders, native);
    if (!IsFolder(native)) {
      native.assign(root);
      WalkFolders(folders, native);
    }
    AppendNative(native, lastPart);
  } else {
    NameQuery query(lastPart);
    LookUpInFolder(root, folders, std::span(&query, 1), native);
    AppendName(native, query, last);
  }
  if (IsSeparator(path.back()) && native.back() != '/') native += '/';
  return kOk;
}

bool ResolveSiblings(std::string_view from, std::string_view to, std::string& nativeFrom,
                     std::string& nativeTo) {
  if (CheckForm(from) != kOk || CheckForm(to) != kOk) return false;
  const std::size_t length = FolderPartLength(from);
  if (length != FolderPartLength(to) || from.substr(0, length) != to.substr(0, length)) {
    return false;
  }
  const std::string_view fromName = from.substr(length);
  const std::string_view toName = to.substr(length);
  if (fromName.empty() || toName.empty() || IsDots(fromName) || IsDots(toName)) return false;

  detail::NameQuery queries[2] = {detail::NameQuery(fromName), detail::NameQuery(toName)};
  nativeFrom.clear();
  nativeFrom.reserve(from.size() + 1);
  LookUpInFolder(RootOf(from), from.substr(0, length), queries, nativeFrom);
  nativeTo.clear();
  nativeTo.reserve(to.size() + 1);
  nativeTo.append(nativeFrom);
  LastComponent last;
  AppendName(nativeFrom, queries[0], last);
  AppendName(nativeTo, queries[1], last);
  return true;
}

}  // namespace detail

ErrorCode ResolvePath(std::string_view path, std::string& native) {
  detail::LastComponent last;
  return detail::Resolve(path, native, last);
}

}  // namespace plat
