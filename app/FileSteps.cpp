/*
 * Wraps the platform's file calls so that every failure code raises plat::EInOutError through
 * Check, while the not-found codes mean absence wherever a step can pass over them. ChangedFolders
 * collects folders by case-folded key between Sync calls and syncs its arrived-in list before its
 * left list, one folder at a time or, above a static limit, in one durable batch. NameOnDisk and
 * WithName together build a path whose last component keeps the disk's case.
 */
#include "app/FileSteps.h"

#include <utility>

#include "fileservices/Errors.h"
#include "fileservices/FmxUtils.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"

namespace app {

using installfiles::FileKey;

namespace {

bool IsMissing(plat::ErrorCode code) {
  return code == plat::kFileNotFound || code == plat::kPathNotFound;
}

}  // namespace

void Check(plat::ErrorCode code) {
  if (code != plat::kOk) throw plat::EInOutError(code);
}

std::optional<std::uint32_t> AttributesOf(const std::string& path) {
  std::uint32_t attributes = 0;
  const plat::ErrorCode code = plat::GetAttributes(path, attributes);
  // A missing path gives nothing instead of an error, so callers can tell absence from an answer
  // that could not be had.
  if (IsMissing(code)) return std::nullopt;
  Check(code);
  return attributes;
}

bool IsFolder(const std::optional<std::uint32_t>& attributes) {
  return attributes && (*attributes & plat::kAttrDirectory) != 0;
}

void MakeFolder(const std::string& path) {
  const plat::ErrorCode code = plat::CreateFolder(path);
  // kAlreadyExists is accepted only when a folder is really there; a file of that name falls
  // through to Check and raises.
  if (code == plat::kAlreadyExists && IsFolder(AttributesOf(path))) return;
  Check(code);
}

void MoveWithinGame(const std::string& from, const std::string& to) {
  const plat::ErrorCode code = plat::MoveFile(from, to);
  if (code == plat::kOk) return;
  // The read-only test only picks which error is raised for a move that already failed.
  if (fileservices::FileHasAttributes(from, plat::kAttrReadOnly))
    throw fileservices::EFCantMove(from);
  Check(code);
}

void DeleteRunFile(const std::string& path) {
  const std::optional<std::uint32_t> attributes = AttributesOf(path);
  if (!attributes || IsFolder(attributes)) return;
  // The read-only bit is cleared before deleting; a file gone between the check and the delete is
  // passed over.
  if ((*attributes & plat::kAttrReadOnly) != 0)
    Check(plat::SetAttributes(path, *attributes & ~plat::kAttrReadOnly));
  const plat::ErrorCode code = plat::DeleteFile(path);
  if (!IsMissing(code)) Check(code);
}

bool RemoveEmptyFolder(const std::string& path) {
  const plat::ErrorCode code = plat::RemoveFolder(path);
  if (code == plat::kDirNotEmpty || IsMissing(code)) return false;
  Check(code);
  return true;
}

std::string ParentFolder(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  // A path without a separator gives an empty string.
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

void ChangedFolders::Arrived(const std::string& folder) {
  // A folder both arrived in and left is synced with the arrived-in ones.
  const std::string key = FileKey(folder);
  // A new key goes straight to arrived_; a known one is moved from left_ to arrived_ when found
  // there, and otherwise is already arrived and nothing changes.
  if (keys_.insert(key).second) {
    arrived_.push_back(folder);
    return;
  }
  for (auto left = left_.begin(); left != left_.end(); ++left) {
    if (FileKey(*left) != key) continue;
    arrived_.push_back(*left);
    left_.erase(left);
    return;
  }
}

void ChangedFolders::Left(const std::string& folder) {
  // A folder already listed, arrived or left, is not listed again.
  if (keys_.insert(FileKey(folder)).second) left_.push_back(folder);
}

std::size_t ChangedFolders::foldersSyncedOneByOne_ = 8;

std::size_t ChangedFolders::SetFoldersSyncedOneByOne(std::size_t count) {
  return std::exchange(foldersSyncedOneByOne_, count);
}

void ChangedFolders::Sync() {
  // With the default limit of 8, nine or more folders take one batch sync; eight or fewer are
  // synced singly.
  if (arrived_.size() + left_.size() > foldersSyncedOneByOne_) {
    // One sync of the file system makes every folder's entries durable at once: the arrived-in
    // folders are never behind the left ones.
    plat::DurableBatch all;
    for (const std::vector<std::string>* tier : {&arrived_, &left_}) {
      for (const std::string& folder : *tier) all.AddFolder(folder);
    }
    Check(all.Commit());
  } else {
    for (const std::vector<std::string>* tier : {&arrived_, &left_}) {
      for (const std::string& folder : *tier) {
        const plat::ErrorCode code = plat::SyncFolder(folder);
        // A folder removed since it was listed is skipped rather than raising.
        if (!IsMissing(code)) Check(code);
      }
    }
  }
  arrived_.clear();
  left_.clear();
  // Clearing keys_ as well lets the next batch list the same folders again.
  keys_.clear();
}

std::string NameOnDisk(const std::string& path) {
  std::string name;
  const plat::ErrorCode code = plat::NameOnDisk(path, name);
  if (code == plat::kOk) return name;
  if (!IsMissing(code)) Check(code);
  const std::size_t separator = path.find_last_of("\\/");
  // When the path is missing, data\A.dat gives A.dat as written; a path without a separator is
  // returned whole.
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string WithName(const std::string& path, const std::string& name) {
  const std::size_t separator = path.find_last_of("\\/");
  // Example: q\d\a.dat with name A.DAT gives q\d\A.DAT; a path without a separator is replaced by
  // name.
  return separator == std::string::npos ? name : path.substr(0, separator + 1) + name;
}

}  // namespace app
