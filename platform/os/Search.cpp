// The first-match search that the program uses as an existence test: like FindFirstFile, a
// last component holding '*' or '?' is a pattern that any entry of its folder may match.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/Cp1252.h"
#include "platform/os/OsInternal.h"

namespace plat {
namespace {

bool SameLetter(char a, char b) {
  return cp1252::ToUpper(static_cast<std::uint8_t>(a)) ==
         cp1252::ToUpper(static_cast<std::uint8_t>(b));
}

// '*' matches any run of characters, '?' any one; letters match without regard to case. As in
// a Windows search, what is left of the pattern at the end of the name may still match when it
// holds nothing but '*', '?' and '.': "*.*" finds "README", "a.?" finds "a".
bool MatchesName(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;  // pattern position after the last '*'
  std::size_t starFrom = 0;                     // where in name that '*' began to match
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = ++p;
      starFrom = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt;
      n = ++starFrom;
    } else {
      return false;
    }
  }
  return pattern.find_first_not_of("*?.", p) == std::string_view::npos;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Whether an entry of the folder (not "." or "..") matches the pattern. Names that code page
// 1252 cannot hold whole are compared with '?' for what it lacks, which only a wildcard matches.
bool AnyEntryMatches(const std::string& folder, std::string_view pattern) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (MatchesName(pattern, Utf8ToCp1252(name))) return true;
  }
  return false;
}

}  // namespace

bool Exists(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (last.find_first_of("*?") == std::string_view::npos) {
    std::string native;
    detail::LastComponent found;
    if (detail::Resolve(path, native, found) != kOk) return false;
    // A name known to be absent needs no further question; one that is there is asked once
    // more, as the lookup may know it from a listing while the folder refuses to be searched.
    if (found == detail::LastComponent::Absent) return false;
    struct stat st {};
    return lstat(native.c_str(), &st) == 0;
  }
  // Only the last component may be a pattern; a wildcard in a folder's name finds nothing.
  const std::string_view folder =
      cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  if (folder.find_first_of("*?") != std::string_view::npos) return false;
  std::string nativeFolder;
  if (!folder.empty() && ResolvePath(folder, nativeFolder) != kOk) return false;
  if (folder.empty() && detail::HasDrivePrefix(path)) return false;
  return AnyEntryMatches(nativeFolder, last);
}

}  // namespace plat
