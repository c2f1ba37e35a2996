// What a crash-safe run needs beyond File::Flush: a folder's entries made durable, a run's files
// made durable a file system at a time, and a file cut back to a prefix in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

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

namespace {

// The file systems of a batch, each with the folder first met on it and, once opened, the
// handle Commit syncs it through.
struct FileSystemOfBatch {
  dev_t device;
  std::string folder;
  std::string native;
  int fd = -1;
};

// Finds the file systems of the folders from index resolved on, in the order first met; a path
// that is gone is passed over.
void ResolveFileSystems(const std::vector<std::string>& folders, std::size_t& resolved,
                        std::set<std::string>& seen, std::vector<FileSystemOfBatch>& found) {
  for (; resolved < folders.size(); ++resolved) {
    const std::string& folder = folders[resolved];
    if (!seen.insert(folder).second) continue;
    std::string native;
    struct stat st {};
    if (ResolvePath(folder, native) != kOk || ::stat(native.c_str(), &st) != 0) continue;
    const bool known = std::any_of(found.begin(), found.end(), [&](const FileSystemOfBatch& f) {
      return f.device == st.st_dev;
    });
    if (!known) found.push_back({st.st_dev, folder, std::move(native)});
  }
}

}  // namespace

// What SyncAhead keeps between calls: the file systems found so far with the handles Commit will
// sync them through, and the thread that syncs ahead.
struct DurableBatch::SyncAheadState {
  std::size_t resolved = 0;  // the entries of folders_ whose file system is known
  std::set<std::string> seen;
  std::vector<FileSystemOfBatch> fileSystems;

  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::string> toSync;  // native folders, one of each file system
  bool requested = false;
  bool stopping = false;
  std::thread thread;

  // A sync ahead opens a handle of its own: syncfs reports a write-back error once to each
  // handle opened before it, so that the one Commit uses, opened earlier, still reports it.
  // Failures here are Commit's to find.
  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return requested || stopping; });
      if (stopping) return;
      requested = false;
      const std::vector<std::string> folders = toSync;
      lock.unlock();
      for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        syncfs(fd);
        ::close(fd);
      }
      lock.lock();
    }
  }

  void CloseHandles() {
    for (FileSystemOfBatch& fileSystem : fileSystems) {
      if (fileSystem.fd >= 0) ::close(fileSystem.fd);
    }
    fileSystems.clear();
    seen.clear();
    resolved = 0;
    const std::lock_guard lock(mutex);
    toSync.clear();
  }

  ~SyncAheadState() {
    if (thread.joinable()) {
      {
        const std::lock_guard lock(mutex);
        stopping = true;
      }
      wake.notify_one();
      thread.join();
    }
    CloseHandles();
  }
};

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

void DurableBatch::SyncAhead() {
  if (!ahead_) ahead_ = std::make_unique<SyncAheadState>();
  SyncAheadState& ahead = *ahead_;
  const std::size_t known = ahead.fileSystems.size();
  ResolveFileSystems(folders_, ahead.resolved, ahead.seen, ahead.fileSystems);
  std::vector<std::string> added;
  for (std::size_t i = known; i < ahead.fileSystems.size(); ++i) {
    FileSystemOfBatch& fileSystem = ahead.fileSystems[i];
    fileSystem.fd = ::open(fileSystem.native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fileSystem.fd >= 0) added.push_back(fileSystem.native);
  }
  {
    const std::lock_guard lock(ahead.mutex);
    ahead.toSync.insert(ahead.toSync.end(), added.begin(), added.end());
    if (ahead.toSync.empty() || ahead.requested) return;
    ahead.requested = true;
  }
  if (!ahead.thread.joinable()) {
    try {
      ahead.thread = std::thread([&ahead] { ahead.Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: Commit does all of it, as without a sync ahead.
      const std::lock_guard lock(ahead.mutex);
      ahead.requested = false;
      return;
    }
  }
  ahead.wake.notify_one();
}

ErrorCode DurableBatch::Commit() {
  SyncAheadState local;
  SyncAheadState& state = ahead_ ? *ahead_ : local;
  ResolveFileSystems(folders_, state.resolved, state.seen, state.fileSystems);
  folders_.clear();
  files_.clear();
  ErrorCode result = kOk;
  for (FileSystemOfBatch& fileSystem : state.fileSystems) {
    if (const ErrorCode hooked = detail::AskHook(Operation::SyncFileSystem, fileSystem.folder)) {
      result = hooked;
      break;
    }
    if (fileSystem.fd < 0) {
      fileSystem.fd = ::open(fileSystem.native.c_str(), O_RDONLY | O_CLOEXEC);
      if (fileSystem.fd < 0) {
        if (errno == ENOENT) continue;
        result = detail::ErrorFor(errno, fileSystem.native);
        break;
      }
    }
    // syncfs reports a write-back error of the file system since Linux 5.8.
    if (syncfs(fileSystem.fd) != 0) {
      result = FromErrno(errno);
      break;
    }
  }
  state.CloseHandles();
  return result;
}

ErrorCode File::Truncate(std::int64_t size) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Truncate, path_)) return hooked;
  if (size < 0) return kInvalidParameter;
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return FromErrno(errno);
  return kOk;
}

}  // namespace plat
