// Folder locks for one run at a time: flock on the folder's own descriptor, which the kernel
// drops when the last descriptor closes, so a killed process never leaves a lock behind and no
// lock file is ever written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/OsInternal.h"

namespace plat {

struct FolderLock::Held {
  int fd;
  dev_t device;
  ino_t inode;
};

FolderLock::FolderLock() = default;

FolderLock::~FolderLock() {
  Release();
}

void FolderLock::Release() {
  for (const Held& held : held_) ::close(held.fd);
  held_.clear();
}

ErrorCode FolderLock::Add(std::string_view folder) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Lock, folder)) return hooked;
  std::string native;
  if (const ErrorCode error = ResolvePath(folder, native)) return error;
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return detail::ErrorFor(errno, native);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return FromErrno(err);
  }
  for (const Held& held : held_) {
    if (held.device == st.st_dev && held.inode == st.st_ino) {
      ::close(fd);
      return kOk;
    }
  }
  int result = 0;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? kSharingViolation : FromErrno(err);
  }
  held_.push_back(Held{fd, st.st_dev, st.st_ino});
  return kOk;
}

}  // namespace plat
