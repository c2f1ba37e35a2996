// The folders one extraction call writes into: the destination the caller chose, opened by its
// path, and below it each folder opened from the one above it without following a link
// (plat::Folder). So no member lands outside the destination through a link, whether the link
// was there before the call or put there while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/os/Os.h"

namespace unzip {

class OutputFolders {
 public:
  // destination: a folder path in tidy form (plat::TidyPath), "" for the current folder.
  explicit OutputFolders(std::string destination);
  OutputFolders(const OutputFolders&) = delete;
  OutputFolders& operator=(const OutputFolders&) = delete;

  // The folder at relative below the destination (tidy, '\' separators, "" for the destination
  // itself), with the folders missing on the way made. Null when it cannot be had: a link, a
  // file or a folder that cannot be made on the way. The destination itself and the folders
  // above it are the caller's: made by their path, links on the way followed.
  plat::Folder* Enter(std::string_view relative);

 private:
  // Folders kept open for the call, most recently used first out of the way; beyond this many
  // the least recently used is closed (it is opened again when needed).
  static constexpr std::size_t kKeptFolders = 64;

  struct Kept {
    plat::Folder folder;
    std::uint64_t lastUse = 0;
  };
  // Lets a relative path given as a string_view find its entry without a copy.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
      return std::hash<std::string_view>()(path);
    }
  };

  plat::Folder* Destination();
  void KeepWithin(const plat::Folder* keep);

  std::string destination_;
  plat::Folder destinationFolder_;
  std::unordered_map<std::string, Kept, PathHash, std::equal_to<>> kept_;  // by relative path
  std::uint64_t uses_ = 0;
};

}  // namespace unzip
