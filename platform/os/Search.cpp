// The first-match search that the program uses as an existence test: like FindFirstFile, a
// last component holding '*' or '?' is a pattern that any entry of its folder may match.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/Cp1252.h"
#include "platform/os/FolderListing.h"
#include "platform/os/OsInternal.h"
#include "platform/os/PathEscapes.h"

namespace plat {
namespace {

// The length of the character at text[pos] of a path text: an escape, or one byte.
std::size_t CharacterLength(std::string_view text, std::size_t pos) {
  char16_t unit = 0;
  return detail::ReadEscape(text, pos, unit) ? kEscapeLength : 1;
}

// Whether the characters at pattern[p] and name[n], of lengths length and the one at n, are the
// same: a letter of the code page without regard to case, an escape as the same unit.
bool SameCharacter(std::string_view pattern, std::size_t p, std::size_t length,
                   std::string_view name, std::size_t n) {
  if (length != CharacterLength(name, n)) return false;
  if (length == 1) {
    return cp1252::ToUpper(static_cast<std::uint8_t>(pattern[p])) ==
           cp1252::ToUpper(static_cast<std::uint8_t>(name[n]));
  }
  return pattern.substr(p, length) == name.substr(n, length);
}

// '*' matches any run of characters, '?' any one; letters match without regard to case. As in
// a Windows search, what is left of the pattern at the end of the name may still match when it
// holds nothing but '*', '?' and '.': "*.*" finds "README", "a.?" finds "a". Both are path
// texts in the form names read back in (FoldPathText), so an escape is one character.
bool MatchesName(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;  // pattern position after the last '*'
  std::size_t starFrom = 0;                     // where in name that '*' began to match
  while (n < name.size()) {
    const std::size_t length = p < pattern.size() ? CharacterLength(pattern, p) : 0;
    if (length == 1 && pattern[p] == '*') {
      starAt = ++p;
      starFrom = n;
    } else if (length == 1 && pattern[p] == '?') {
      ++p;
      n += CharacterLength(name, n);
    } else if (length != 0 && SameCharacter(pattern, p, length, name, n)) {
      p += length;
      n += length;
    } else if (starAt != std::string_view::npos) {
      p = starAt;
      starFrom += CharacterLength(name, starFrom);
      n = starFrom;
    } else {
      return false;
    }
  }
  return pattern.find_first_not_of("*?.", p) == std::string_view::npos;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Whether an entry of the folder (not "." or "..") matches the pattern. A name that is no valid
// UTF-8 has '?' for each byte that is not, which only a wildcard matches.
bool AnyEntryMatches(const std::string& folder, std::string_view pattern) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return false;
  std::string canonical;
  detail::FoldPathText(pattern, canonical);
  std::string name;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view native = entry->d_name;
    if (native == "." || native == "..") continue;
    detail::Utf8ToPathTextExact(native, name);
    if (MatchesName(canonical, name)) return true;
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
