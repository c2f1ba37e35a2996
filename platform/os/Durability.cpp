// What a crash-safe run needs beyond File::Flush: a folder's entries made durable, a run's files
// made durable a file system at a time, and a file cut back to a prefix in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "platform/os/OsInternal.h"

namespace plat {

namespace {

// The folder part of a Windows-form path, or the path itself when it has none.
std::string_view FolderPart(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos || separator == 0 ? path : path.substr(0, separator);
}

}  // namespace

ErrorCode SyncFolder(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::SyncFolder, path)) return hooked;
  std::string native;
  if (const ErrorCode error = ResolvePath(path, native)) return error;
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return detail::ErrorFor(errno, native);
  const int result = fsync(fd);
  const int err = errno;
  ::close(fd);
  return result != 0 ? FromErrno(err) : kOk;
}

DurableBatch::DurableBatch() = default;
DurableBatch::~DurableBatch() = default;

void DurableBatch::AddFile(std::string_view path) {
  // syncfs covers a file system whole: a file is represented by its folder, which lies on the
  // same one, so that the files of one folder cost one look.
  AddFolder(FolderPart(path));
}

void DurableBatch::AddFolder(std::string_view path) {
  folders_.emplace_back(path);
}

ErrorCode DurableBatch::Commit() {
  // One folder of each file system, in the order first met.
  std::set<std::string> seen;
  std::map<dev_t, std::string> byDevice;
  std::vector<dev_t> order;
  for (const std::string& folder : folders_) {
    if (!seen.insert(folder).second) continue;
    std::string native;
    struct stat st {};
    if (ResolvePath(folder, native) != kOk || ::stat(native.c_str(), &st) != 0) continue;
    if (byDevice.emplace(st.st_dev, folder).second) order.push_back(st.st_dev);
  }
  folders_.clear();
  files_.clear();
  for (const dev_t device : order) {
    const std::string& folder = byDevice[device];
    if (const ErrorCode hooked = detail::AskHook(Operation::SyncFileSystem, folder)) return hooked;
    std::string native;
    if (ResolvePath(folder, native) != kOk) continue;
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return detail::ErrorFor(errno, native);
    }
    // syncfs reports a write-back error of the file system since Linux 5.8.
    const int result = syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (result != 0) return FromErrno(err);
  }
  return kOk;
}

ErrorCode File::Truncate(std::int64_t size) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Truncate, path_)) return hooked;
  if (size < 0) return kInvalidParameter;
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return FromErrno(errno);
  return kOk;
}

}  // namespace plat
