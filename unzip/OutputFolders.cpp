// The folders of one extraction call, held open; see OutputFolders.h.
#include "unzip/OutputFolders.h"

#include <cassert>
#include <utility>

namespace unzip {
namespace {

// Makes the missing folders of a folder path the caller chose, each by its path from the root,
// the drive or the current folder, links on the way followed as the caller's path leads. What
// cannot be made is let be: opening the destination then fails.
void MakeCallersFolders(const std::string& folder) {
  for (std::size_t end = folder.find('\\'); end != std::string::npos;
       end = folder.find('\\', end + 1)) {
    if (end == 0 || folder[end - 1] == '\\') continue;  // the root, or a network share's "\\"
    const std::string piece = folder.substr(0, end);
    std::uint32_t attributes = 0;
    if (plat::GetAttributes(piece, attributes) != plat::kOk) plat::CreateFolder(piece);
  }
  if (!folder.empty() && folder.back() != '\\') plat::CreateFolder(folder);
}

}  // namespace

OutputFolders::OutputFolders(std::string destination) : destination_(std::move(destination)) {
  if (destination_.empty()) destination_ = ".";
}

plat::Folder* OutputFolders::Destination() {
  if (destinationFolder_.IsOpen()) return &destinationFolder_;
  plat::ErrorCode error = destinationFolder_.Open(destination_);
  if (error == plat::kFileNotFound || error == plat::kPathNotFound) {
    MakeCallersFolders(destination_);
    error = destinationFolder_.Open(destination_);
  }
  return error == plat::kOk ? &destinationFolder_ : nullptr;
}

plat::Folder* OutputFolders::Enter(std::string_view relative) {
  plat::Folder* folder = Destination();
  if (folder == nullptr || relative.empty()) return folder;
  assert(relative.back() != '\\' && relative.front() != '\\');
  // The deepest folder on the way that is open already.
  std::size_t openLength = relative.size();
  for (;;) {
    const auto found = kept_.find(relative.substr(0, openLength));
    if (found != kept_.end()) {
      found->second.lastUse = ++uses_;
      folder = &found->second.folder;
      break;
    }
    const std::size_t separator = relative.rfind('\\', openLength - 1);
    if (separator == std::string_view::npos) {
      openLength = 0;
      break;
    }
    openLength = separator;
  }
  // The rest, each folder from the one above it.
  for (std::size_t start = openLength == 0 ? 0 : openLength + 1; start < relative.size();) {
    std::size_t end = relative.find('\\', start);
    if (end == std::string_view::npos) end = relative.size();
    plat::Folder child;
    if (folder->OpenChild(relative.substr(start, end - start), true, child) != plat::kOk) {
      return nullptr;
    }
    Kept& kept = kept_[std::string(relative.substr(0, end))];
    kept.folder = std::move(child);
    kept.lastUse = ++uses_;
    folder = &kept.folder;
    start = end + 1;
  }
  KeepWithin(folder);
  return folder;
}

void OutputFolders::KeepWithin(const plat::Folder* keep) {
  while (kept_.size() > kKeptFolders) {
    auto oldest = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (&it->second.folder == keep) continue;
      if (oldest == kept_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    kept_.erase(oldest);
  }
}

}  // namespace unzip
