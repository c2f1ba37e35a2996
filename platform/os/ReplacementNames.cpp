// Names for replacement files: see ReplacementNames.h.
#include "platform/os/ReplacementNames.h"

#include "platform/os/Cp1252.h"
#include "platform/os/OsInternal.h"

#include <atomic>
#include <cstdint>
#include <random>

namespace plat::detail {
namespace {

constexpr std::string_view kMarkCharacter = "\xE2\x80\xA7";  // U+2027 in UTF-8
constexpr std::string_view kMark = ".qorpart\xE2\x80\xA7";
constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kLongestName = 255;  // bytes in a name, on Linux and in UTF-16 units on NTFS

// A 64-bit value no one can foresee: a seed the system drew once, stepped and mixed by
// splitmix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number generators").
std::uint64_t NextRandom() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t z = seed + 0x9E3779B97F4A7C15u * (counter.fetch_add(1) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// A stem as Windows compares names: as a path text, each letter upper-cased; false when it is no
// valid UTF-8.
bool FoldedStem(std::string_view stem, std::string& folded) {
  if (!Utf8ToPathTextExact(stem, folded)) return false;
  for (char& c : folded) c = static_cast<char>(cp1252::ToUpper(static_cast<std::uint8_t>(c)));
  return true;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string_view ReplacementStem(std::string_view target) {
  std::size_t keep = target.size();
  if (keep + kMark.size() + kRandomDigits > kLongestName) {
    keep = kLongestName - kMark.size() - kRandomDigits;
    // Not inside a UTF-8 sequence: back to a byte that starts a character.
    while (keep > 0 && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80) --keep;
  }
  return target.substr(0, keep);
}

std::string ReplacementName(std::string_view target) {
  std::string name(ReplacementStem(target));
  name.append(kMark);
  std::uint64_t random = NextRandom();
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < kRandomDigits; ++i, random >>= 4) name += kDigits[random & 15];
  return name;
}

bool HoldsReplacementMark(std::string_view name) {
  return name.find(kMarkCharacter) != std::string_view::npos;
}

bool IsReplacementName(std::string_view name, std::string_view& stem) {
  if (name.size() < kMark.size() + kRandomDigits) return false;
  const std::size_t markAt = name.size() - kRandomDigits - kMark.size();
  if (name.substr(markAt, kMark.size()) != kMark) return false;
  for (const char c : name.substr(name.size() - kRandomDigits)) {
    if (!IsHexDigit(c)) return false;
  }
  stem = name.substr(0, markAt);
  return true;
}

ReplacementsFor::ReplacementsFor(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string folded;
    if (FoldedStem(ReplacementStem(Cp1252ToUtf8(name)), folded)) byStem_.emplace(folded, &name);
  }
}

const std::string* ReplacementsFor::Find(std::string_view entry) const {
  std::string_view stem;
  std::string folded;
  if (!IsReplacementName(entry, stem) || !FoldedStem(stem, folded)) return nullptr;
  const auto found = byStem_.find(folded);
  return found != byStem_.end() ? found->second : nullptr;
}

}  // namespace plat::detail
