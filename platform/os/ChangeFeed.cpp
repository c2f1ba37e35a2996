// Folder changes from inotify.
#include "platform/os/ChangeFeed.h"

#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace plat::detail {
namespace {

// The changes of a folder's names, and the end of the folder itself (IN_IGNORED and
// IN_UNMOUNT come without being asked for). Attribute changes do not matter to a listing.
constexpr std::uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// Room for many events at a time; a read that leaves less than one largest event free may
// have left more behind.
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

}  // namespace

ChangeFeed::~ChangeFeed() {
  if (fd_ >= 0) ::close(fd_);
}

bool ChangeFeed::Open() {
  if (fd_ >= 0) return true;
  if (failed_) return false;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    failed_ = true;
    return false;
  }
  buffer_.resize(kBufferSize);
  return true;
}

int ChangeFeed::Watch(int folderFd) {
  if (!Open()) return -1;
  // Through the open descriptor, so that the watch is on the folder that was opened and read,
  // whatever its path leads to by now.
  const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
  return inotify_add_watch(fd_, self.c_str(), kWatchedChanges);
}

void ChangeFeed::Unwatch(int watch) {
  if (fd_ >= 0 && watch >= 0) inotify_rm_watch(fd_, watch);
}

bool ChangeFeed::Drain(
    const std::function<void(int watch, FolderChange change, std::string_view name)>& sink) {
  if (fd_ < 0) return true;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN;
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer_.data() + at, sizeof event);
      const char* const name = buffer_.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) return false;
      const std::string_view entry = event.len > 0 ? std::string_view(name) : std::string_view();
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        sink(event.wd, FolderChange::Added, entry);
      } else if (event.mask & IN_DELETE) {
        sink(event.wd, FolderChange::Removed, entry);
      } else if (event.mask & IN_MOVED_FROM) {
        sink(event.wd, FolderChange::RenamedAway, entry);
      } else if (event.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) {
        sink(event.wd, FolderChange::Gone, entry);
      }
    }
    if (static_cast<std::size_t>(got) + kLargestEvent <= buffer_.size()) return true;
  }
}

void ChangeFeed::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace plat::detail
