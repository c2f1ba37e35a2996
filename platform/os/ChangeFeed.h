// The kernel's reports of changes to watched folders (inotify): which names came and went, and
// which folders went away. Not for use outside platform/os.
//
// A change to a folder is queued by the kernel inside the system call that makes it, before the
// folder is unlocked, whichever process makes it. So once the queue has been read, every change
// finished before the read is known, however close together the changes came: unlike a
// folder's timestamps, which the kernel takes from a clock that moves once per tick.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace plat::detail {

enum class FolderChange {
  Added,        // a name came: created, linked, or renamed into the folder
  Removed,      // a name went: deleted
  RenamedAway,  // a name was renamed out of its place; it may be back already (see below)
  Gone,         // the watch ended: the folder was deleted, or its file system unmounted
};

class ChangeFeed {
 public:
  ChangeFeed() = default;
  ~ChangeFeed();
  ChangeFeed(const ChangeFeed&) = delete;
  ChangeFeed& operator=(const ChangeFeed&) = delete;

  // Starts watching the folder open at folderFd. Returns the watch's number, or -1 when it
  // cannot be watched (no inotify, /proc not mounted, the user's watches used up).
  int Watch(int folderFd);
  void Unwatch(int watch);

  // Passes each queued change to sink, with the watch and the name it concerns (empty for
  // Gone). An exchange of two names (RENAME_EXCHANGE) is reported exactly as two renames in a
  // row are, the second taking away the name the first brought: hence RenamedAway, which the
  // receiver must confirm on the disk. Returns false when changes were lost (the kernel's queue
  // overflowed, or could not be read): no watch can be relied on then, and Reset must follow.
  bool Drain(
      const std::function<void(int watch, FolderChange change, std::string_view name)>& sink);

  // Lets go of the queue and so of every watch; the next Watch opens a new queue. In a child
  // process after fork this leaves the inherited queue, and its watches, to the parent.
  void Reset();

 private:
  bool Open();

  int fd_ = -1;
  bool failed_ = false;  // inotify could not be had: do not ask again at every folder
  std::vector<char> buffer_;
};

}  // namespace plat::detail
