// The names of one folder as Windows compares them: without regard to case (ASCII and the code
// page 1252 letters), the name given winning over its other-case forms, and the lowest in byte
// order winning among those. Not for use outside platform/os.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat::detail {

// A code page 1252 name with each letter upper-cased, in place: two names are the same to Windows
// when their folded forms are equal.
void FoldCaseOf(std::string& name);

// The folded form of the name a path text gives on the disk, as that name reads back: the key
// under which FolderListing keeps it. A path text may spell a name otherwise than the name reads
// back (a kEscape byte that begins no escape, an escape of a character the code page holds,
// lower-case hex digits, a surrogate without its partner); all spellings share this key.
void FoldPathText(std::string_view name, std::string& folded);

// A hash for the tables keyed by folded names, so that a lookup by a string_view builds no key.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>()(name);
  }
};

// How a name was found among the names of a folder.
enum class NameFound { Exact, OtherCase, No };

// Picks the native name that a code page 1252 name stands for, from the names offered one by
// one: the name itself when it is there, else the lowest in byte order of its other-case forms.
// Names that are no valid UTF-8 never match.
class NameMatcher {
 public:
  explicit NameMatcher(std::string_view name);
  void Offer(std::string_view native);
  NameFound Result() const;
  // The native name found; empty when none was.
  const std::string& Native() const { return best_; }

 private:
  std::string folded_;
  std::string exact_;  // the name as given, in UTF-8
  std::string best_;   // the exact name, or the lowest other-case form so far
  bool exactFound_ = false;
  std::string converted_;  // scratch for the names offered
};

// Memory a kept name takes at most: its hash node, its folded and its native copy, and the heap
// blocks of those copies when the name is too long to be held inside them. Measured with glibc's
// malloc: 129 bytes for names of 13 characters, 387 for names of 104.
inline std::size_t NameWeight(std::string_view native) {
  return 128 + native.size() * 5 / 2;
}

// Every name of a folder, kept by its folded form.
class FolderListing {
 public:
  // The name (code page 1252) as given, folded (FoldPathText) and in UTF-8 (Cp1252ToUtf8).
  NameFound Find(std::string_view folded, std::string_view exact, std::string& native) const;
  // A native (UTF-8) name read from the folder. Names that are no valid UTF-8 are not kept.
  void Add(std::string_view native);
  // A native name that came or went, whose folded code page 1252 form is known already.
  void Add(std::string_view native, std::string_view folded);
  void Remove(std::string_view native, std::string_view folded);
  void Clear();
  std::size_t NameCount() const { return count_; }
  std::size_t Bytes() const { return bytes_; }  // the weight of all its names

 private:
  // Folded form -> the native names of that form, in byte order.
  std::unordered_map<std::string, std::vector<std::string>, NameHash, std::equal_to<>> forms_;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  std::string scratch_;
};

// Calls visit(native name) for each entry of the folder open at fd, "." and ".." left out,
// reading with getdents64 into buffer. Returns 0 or the errno of a failed read.
int ForEachName(int fd, std::vector<char>& buffer,
                const std::function<void(std::string_view)>& visit);

}  // namespace plat::detail
