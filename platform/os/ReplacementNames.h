// The names of the files that Folder::CreateReplacement makes. Not for use outside platform/os.
//
// Such a name is the name of the file it is to replace, then ".qorpart", U+2027 (a character code
// page 1252 lacks, so that no member's name or manifest line can name it: in the program's texts
// it would take an escape, whose control character both refuse), and 16 random hexadecimal
// digits (so that no file a user made holds it by chance). Names are in UTF-8 here; the Win32
// half converts them at its boundary. The kept folder listings leave such names out: the layer
// makes and renames them in large numbers (each would stay in a listing as a name to confirm),
// and only the layer itself lists them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat::detail {

// The part of target that begins a replacement name: all of it, or as much as leaves room for
// the rest within a name's 255 bytes, cut at a character's boundary.
std::string_view ReplacementStem(std::string_view target);

// A new name of that form for a file that is to replace target.
std::string ReplacementName(std::string_view target);

// True when a name (UTF-8) holds the character that marks that form, in whatever case the rest
// is: the kept folder listings leave such names out, and a lookup of one asks the disk.
bool HoldsReplacementMark(std::string_view name);

// True when name has that form; stem is then the ReplacementStem of the name of the file it was
// to replace.
bool IsReplacementName(std::string_view name, std::string_view& stem);

// The replacement files made for some names (code page 1252), found among a folder's names.
class ReplacementsFor {
 public:
  explicit ReplacementsFor(const std::vector<std::string>& names);
  // The name that the file named entry (UTF-8) was made to replace, found without regard to
  // case; null when entry is not a replacement file of one of the names.
  const std::string* Find(std::string_view entry) const;

 private:
  std::unordered_map<std::string, const std::string*> byStem_;  // folded stem -> name
};

}  // namespace plat::detail
