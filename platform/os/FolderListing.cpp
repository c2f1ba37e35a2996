// One folder's names compared as Windows compares them, and the reading of a folder's entries.
#include "platform/os/FolderListing.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdint>

#include "platform/os/Cp1252.h"
#include "platform/os/OsInternal.h"

namespace plat::detail {

namespace {

// cp1252::ToUpper for every byte, looked up rather than worked out for each letter of a name.
constexpr std::array<char, 256> kUpper = [] {
  std::array<char, 256> upper{};
  for (int byte = 0; byte < 256; ++byte) {
    upper[byte] = static_cast<char>(cp1252::ToUpper(static_cast<std::uint8_t>(byte)));
  }
  return upper;
}();

}  // namespace

void FoldCaseOf(std::string& name) {
  for (char& c : name) c = kUpper[static_cast<std::uint8_t>(c)];
}

void FoldPathText(std::string_view name, std::string& folded) {
  // Without kEscape a path text is its names' own read-back form: every byte of the code page
  // comes back as itself.
  if (name.find(kEscape) == std::string_view::npos) {
    folded.assign(name);
  } else {
    const bool valid = Utf8ToPathTextExact(Cp1252ToUtf8(name), folded);
    assert(valid);  // Cp1252ToUtf8 writes valid UTF-8 only
    (void)valid;
  }
  FoldCaseOf(folded);
}

NameMatcher::NameMatcher(std::string_view name) : exact_(Cp1252ToUtf8(name)) {
  FoldPathText(name, folded_);
}

void NameMatcher::Offer(std::string_view native) {
  if (exactFound_) return;
  if (native == exact_) {
    exactFound_ = true;
    best_ = exact_;
    return;
  }
  if (!best_.empty() && native >= best_) return;
  if (!Utf8ToPathTextExact(native, converted_) || converted_.size() != folded_.size()) return;
  for (std::size_t i = 0; i < converted_.size(); ++i) {
    if (cp1252::ToUpper(static_cast<std::uint8_t>(converted_[i])) !=
        static_cast<std::uint8_t>(folded_[i])) {
      return;
    }
  }
  best_ = std::string(native);
}

NameFound NameMatcher::Result() const {
  if (exactFound_) return NameFound::Exact;
  return best_.empty() ? NameFound::No : NameFound::OtherCase;
}

// The names kept under one folded form are all the other-case forms of each other, in byte
// order: the exact name when it is among them, else the first, is what NameMatcher picks.
NameFound FolderListing::Find(std::string_view folded, std::string_view exact,
                              std::string& native) const {
  const auto forms = forms_.find(folded);
  if (forms == forms_.end()) return NameFound::No;
  const std::vector<std::string>& names = forms->second;
  assert(!names.empty());  // Remove drops a form with its last name
  if (std::binary_search(names.begin(), names.end(), exact)) {
    native.assign(exact);
    return NameFound::Exact;
  }
  native.assign(names.front());
  return NameFound::OtherCase;
}

void FolderListing::Add(std::string_view native) {
  if (!Utf8ToPathTextExact(native, scratch_)) return;
  FoldCaseOf(scratch_);
  Add(native, scratch_);
}

void FolderListing::Add(std::string_view native, std::string_view folded) {
  auto forms = forms_.find(folded);
  if (forms == forms_.end()) forms = forms_.emplace(folded, std::vector<std::string>()).first;
  std::vector<std::string>& names = forms->second;
  const auto at = std::lower_bound(names.begin(), names.end(), native);
  if (at != names.end() && *at == native) return;
  names.emplace(at, native);
  ++count_;
  bytes_ += NameWeight(native);
}

void FolderListing::Remove(std::string_view native, std::string_view folded) {
  const auto forms = forms_.find(folded);
  if (forms == forms_.end()) return;
  const auto at = std::lower_bound(forms->second.begin(), forms->second.end(), native);
  if (at == forms->second.end() || *at != native) return;
  forms->second.erase(at);
  --count_;
  bytes_ -= NameWeight(native);
  if (forms->second.empty()) forms_.erase(forms);
}

void FolderListing::Clear() {
  forms_.clear();
  count_ = 0;
  bytes_ = 0;
}

int ForEachName(int fd, std::vector<char>& buffer,
                const std::function<void(std::string_view)>& visit) {
  for (;;) {
    const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(name);
      at += entry->d_reclen;
    }
  }
}

}  // namespace plat::detail
