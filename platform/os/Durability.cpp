// What a crash-safe run needs beyond File::Flush: a folder's entries made durable, and a file
// cut back to a prefix in one step.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/OsInternal.h"

namespace plat {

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

ErrorCode File::Truncate(std::int64_t size) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Truncate, path_)) return hooked;
  if (size < 0) return kInvalidParameter;
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return FromErrno(errno);
  return kOk;
}

}  // namespace plat
