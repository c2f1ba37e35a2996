// One folder's names compared as Windows compares them, and the reading of a folder's entries.
#include "platform/os/FolderListing.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/os/Cp1252.h"
#include "platform/os/OsInternal.h"

namespace plat::detail {

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(cp1252::ToUpper(static_cast<std::uint8_t>(c)));
  return folded;
}

NameMatcher::NameMatcher(std::string_view name)
    : folded_(FoldCase(name)), exact_(Cp1252ToUtf8(name)) {}

void NameMatcher::Offer(std::string_view native) {
  if (exactFound_) return;
  if (native == exact_) {
    exactFound_ = true;
    best_ = exact_;
    return;
  }
  if (!best_.empty() && native >= best_) return;
  if (!Utf8ToCp1252Exact(native, converted_) || converted_.size() != folded_.size()) return;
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

NameFound FolderListing::Find(std::string_view name, std::string& native) const {
  const auto forms = forms_.find(FoldCase(name));
  if (forms == forms_.end()) return NameFound::No;
  NameMatcher matcher(name);
  for (const std::string& form : forms->second) matcher.Offer(form);
  native = matcher.Native();
  return matcher.Result();
}

void FolderListing::Add(std::string_view native) {
  if (!Utf8ToCp1252Exact(native, scratch_)) return;
  std::vector<std::string>& forms = forms_[FoldCase(scratch_)];
  const auto at = std::lower_bound(forms.begin(), forms.end(), native);
  if (at != forms.end() && *at == native) return;
  forms.emplace(at, native);
  ++count_;
  bytes_ += NameWeight(native);
}

void FolderListing::Remove(std::string_view native) {
  if (!Utf8ToCp1252Exact(native, scratch_)) return;
  const auto forms = forms_.find(FoldCase(scratch_));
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
