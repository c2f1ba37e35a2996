// The folder listings kept between operations; see FolderCache.h for when one is trusted.
#include "platform/os/FolderCache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/ChangeFeed.h"
#include "platform/os/FolderListing.h"
#include "platform/os/OsInternal.h"
#include "platform/os/ReplacementNames.h"

namespace plat::detail {
namespace {

constexpr std::size_t kReadBufferSize = 32 * 1024;

// File systems whose every change passes through this kernel, so that both a folder's
// timestamps and the change feed tell of changes made by any process. On network and FUSE
// file systems changes come from elsewhere (and stat answers from a cache), so their folders
// are not kept. Magic numbers from the kernel's include/uapi/linux/magic.h.
bool IsLocalFileSystem(const struct statfs& fs) {
  switch (static_cast<std::uint32_t>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    return std::hash<ino_t>()(id.inode) ^ (std::hash<dev_t>()(id.device) << 1);
  }
};

// What a stat of a folder tells of its last change.
struct Stamp {
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  nlink_t links = 0;
  off_t size = 0;

  Stamp() = default;
  explicit Stamp(const struct stat& st)
      : modified(Nanoseconds(st.st_mtim)),
        changed(Nanoseconds(st.st_ctim)),
        links(st.st_nlink),
        size(st.st_size) {}
  bool operator==(const Stamp&) const = default;

  // True when a change made at `moment` or later must show in a later stat: the file system's
  // clock may lag the moment by up to a grain, so a timestamp further back than that cannot be
  // given again.
  bool LongBefore(std::int64_t moment, std::int64_t grain) const {
    return modified < moment - grain && changed < moment - grain;
  }
};

// Names a rename took away that may be back (see ChangeFeed::Drain), by folded form, so that
// a lookup finds those of its form at once however many pile up (every partial file put in
// place leaves one). A name code page 1252 cannot hold is never looked up, so never kept: the
// callers pass only names that it holds, with their folded forms.
class UnsureNames {
 public:
  bool Empty() const { return byForm_.empty(); }
  std::size_t Bytes() const { return bytes_; }

  void Add(std::string_view native, std::string_view folded) {
    byForm_.emplace(folded, native);
    bytes_ += NameWeight(native);
  }

  void Remove(std::string_view native, std::string_view folded) {
    if (byForm_.empty()) return;
    auto [at, end] = byForm_.equal_range(folded);
    while (at != end) {
      if (at->second == native) {
        bytes_ -= NameWeight(at->second);
        at = byForm_.erase(at);
      } else {
        ++at;
      }
    }
  }

  // Takes away every name of the folded form, handing each to take.
  template <typename Take>
  void TakeForm(std::string_view folded, Take&& take) {
    const auto [from, to] = byForm_.equal_range(folded);
    for (auto at = from; at != to; ++at) {
      bytes_ -= NameWeight(at->second);
      take(at->second);
    }
    byForm_.erase(from, to);
  }

  void Clear() {
    byForm_.clear();
    bytes_ = 0;
  }

 private:
  std::unordered_multimap<std::string, std::string, NameHash, std::equal_to<>> byForm_;
  std::size_t bytes_ = 0;
};

struct Listing {
  FolderListing names;
  // Confirmed on the disk when a name of the same folded form is looked up.
  UnsureNames unsure;
  Stamp stamp;
  std::int64_t readAt = 0;  // the moment before the names were read from the folder
  bool asRead = false;      // names and stamp are as read, with no change applied since
  bool changed = false;     // changes were applied since the stamp was taken
  int watch = -1;
  std::uint64_t lastUse = 0;

  std::size_t Weight() const { return names.Bytes() + unsure.Bytes(); }
};

struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() { ::close(fd); }
};

class FolderCache {
 public:
  FolderCache() : buffer_(kReadBufferSize) {
    pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                   [] {
                     Instance().forked_ = true;
                     Instance().mutex_.unlock();
                   });
  }

  static FolderCache& Instance() {
    // Never destroyed: operations may run from other objects' destructors at exit.
    static FolderCache* const cache = new FolderCache;
    return *cache;
  }

  // The folder is the path folder relative to at: a path from the current folder (AT_FDCWD),
  // or "." from a folder's own descriptor.
  void Find(int at, const std::string& folder, std::span<NameQuery> queries) {
    const std::lock_guard lock(mutex_);
    if (forked_) {
      // The change feed is shared with the parent, which would miss what this process read.
      forked_ = false;
      Forget();
    }
    const char* const path = folder.empty() ? "." : folder.c_str();
    const std::int64_t now = Now();
    struct stat st {};
    if (fstatat(at, path, &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
      for (NameQuery& query : queries) query.found = Lookup::NoFolder;
      return;
    }
    // A removed folder (the current one, still open) is empty and stays so.
    Listing* const listing =
        st.st_nlink == 0 ? nullptr : Trusted(at, path, FolderId{st.st_dev, st.st_ino}, st, now);
    for (NameQuery& query : queries) {
      exact_.clear();
      AppendAsUtf8(query.name, exact_);
      if (listing == nullptr || HoldsReplacementMark(exact_)) {
        query.found = FindOnDisk(at, folder, query.name, query.native);
        continue;
      }
      listing->lastUse = ++uses_;
      FoldPathText(query.name, folded_);
      if (!listing->unsure.Empty()) ConfirmUnsure(*listing, at, folder, folded_);
      query.found = listing->names.Find(folded_, exact_, query.native) == NameFound::No
                        ? Lookup::Absent
                        : Lookup::Found;
    }
  }

  FolderCacheSettings Configure(const FolderCacheSettings& settings) {
    const std::lock_guard lock(mutex_);
    Forget();
    return std::exchange(settings_, settings);
  }

 private:
  // The folder's listing when it can be trusted now, read again if need be; nullptr when the
  // folder is not kept.
  Listing* Trusted(int at, const char* path, const FolderId& id, const struct stat& st,
                   std::int64_t now) {
    const Stamp current(st);
    auto found = listings_.find(id);
    if (found == listings_.end()) return Read(at, path, id, now);
    Listing& listing = found->second;
    if (listing.asRead && listing.stamp == current &&
        listing.stamp.LongBefore(listing.readAt, settings_.grainNs)) {
      return &listing;
    }
    if (listing.watch >= 0 && Drain()) {
      found = listings_.find(id);  // the feed may have ended it
      if (found != listings_.end() && found->second.watch >= 0) {
        Listing& fed = found->second;
        // A new stamp without a change on the feed means a change the feed did not carry;
        // a folder quiet for a grain is read again, to be trusted as read from then on.
        const bool unreported = !(fed.stamp == current) && !fed.changed;
        if (!unreported && !current.LongBefore(now, settings_.grainNs)) {
          fed.stamp = current;
          fed.changed = false;
          fed.asRead = false;
          return &fed;
        }
      }
    }
    return Read(at, path, id, now);
  }

  // Reads the folder's names into its listing, made anew unless the folder has one.
  Listing* Read(int at, const char* path, const FolderId& id, std::int64_t now) {
    const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DropIfKept(id);
    const DescriptorCloser closer{fd};
    struct stat st {};
    // The path may lead to another folder by now.
    if (fstat(fd, &st) != 0 || !(FolderId{st.st_dev, st.st_ino} == id)) return DropIfKept(id);
    auto found = listings_.find(id);
    if (found == listings_.end()) {
      struct statfs fs {};
      if (fstatfs(fd, &fs) != 0 || !IsLocalFileSystem(fs)) return nullptr;
      found = listings_.try_emplace(id).first;
    }
    Listing& listing = found->second;
    // Watched before the names are read: a change made while they are read is on the feed.
    if (listing.watch < 0 && settings_.watch) Adopt(listing, feed_.Watch(fd), id);
    bytes_ -= listing.Weight();
    listing.names.Clear();
    listing.unsure.Clear();
    const int error = ForEachName(fd, buffer_, [&](std::string_view name) {
      if (listing.names.Bytes() <= settings_.bytes && !HoldsReplacementMark(name)) {
        listing.names.Add(name);
      }
    });
    bytes_ += listing.Weight();
    if (error != 0 || listing.names.Bytes() > settings_.bytes) return DropIfKept(id);
    listing.stamp = Stamp(st);
    listing.readAt = now;
    listing.asRead = true;
    listing.changed = false;
    listing.lastUse = ++uses_;
    Evict(id);
    return &listing;
  }

  void Adopt(Listing& listing, int watch, const FolderId& id) {
    if (watch < 0) return;
    // The kernel gives one watch per folder; a number still held for another folder is stale.
    const auto held = byWatch_.find(watch);
    if (held != byWatch_.end() && !(held->second == id)) {
      const auto other = listings_.find(held->second);
      if (other != listings_.end()) {
        other->second.watch = -1;
        Drop(other);
      }
    }
    listing.watch = watch;
    byWatch_[watch] = id;
  }

  // Applies every change on the feed. False when changes were lost: every listing is dropped.
  bool Drain() {
    // The listing of the last change's watch: changes come in runs for one folder. A listing
    // stays where it is until it is dropped, which only a Gone does here.
    int lastWatch = -1;
    Listing* lastListing = nullptr;
    const bool complete = feed_.Drain([&](int watch, FolderChange change, std::string_view name) {
      if (watch != lastWatch || lastListing == nullptr || change == FolderChange::Gone) {
        lastWatch = -1;
        lastListing = nullptr;
        const auto held = byWatch_.find(watch);
        if (held == byWatch_.end()) return;
        const auto found = listings_.find(held->second);
        if (found == listings_.end()) return;
        if (change == FolderChange::Gone) {
          found->second.watch = -1;  // ended by the kernel
          byWatch_.erase(held);
          Drop(found);
          return;
        }
        lastWatch = watch;
        lastListing = &found->second;
      }
      Apply(*lastListing, change, name);
    });
    if (!complete) Forget();
    Evict(FolderId{0, 0});
    return complete;
  }

  void Apply(Listing& listing, FolderChange change, std::string_view name) {
    listing.changed = true;
    listing.asRead = false;
    // A name that is no valid UTF-8, or one of the layer's replacement files, is kept in neither
    // the names nor the unsure ones.
    if (HoldsReplacementMark(name) || !Utf8ToPathTextExact(name, folded_)) return;
    FoldCaseOf(folded_);
    bytes_ -= listing.Weight();
    listing.unsure.Remove(name, folded_);
    if (change == FolderChange::Added) {
      listing.names.Add(name, folded_);
    } else {
      listing.names.Remove(name, folded_);
      if (change == FolderChange::RenamedAway) listing.unsure.Add(name, folded_);
    }
    bytes_ += listing.Weight();
  }

  // Settles the unsure names of a folded form, by asking the disk whether they are there.
  void ConfirmUnsure(Listing& listing, int at, const std::string& folder, std::string_view folded) {
    bytes_ -= listing.Weight();
    listing.unsure.TakeForm(folded, [&](const std::string& unsure) {
      struct stat st {};
      if (fstatat(at, JoinNative(folder, unsure).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        listing.names.Add(unsure, folded);
      }
    });
    bytes_ += listing.Weight();
  }

  // The exact answer without a kept listing: the name as given when it is there, else a read of
  // the whole folder.
  Lookup FindOnDisk(int at, const std::string& folder, std::string_view name, std::string& native) {
    const std::string exact = Cp1252ToUtf8(name);
    struct stat st {};
    if (fstatat(at, JoinNative(folder, exact).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      native = exact;
      return Lookup::Found;
    }
    const int fd =
        ::openat(at, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Lookup::Absent;
    const DescriptorCloser closer{fd};
    NameMatcher matcher(name);
    ForEachName(fd, buffer_, [&](std::string_view entry) { matcher.Offer(entry); });
    if (matcher.Result() == NameFound::No) return Lookup::Absent;
    native = matcher.Native();
    return Lookup::Found;
  }

  // Drops the least recently used listings beyond the limits, except keep.
  void Evict(const FolderId& keep) {
    while (listings_.size() > settings_.folders || bytes_ > settings_.bytes) {
      auto oldest = listings_.end();
      for (auto it = listings_.begin(); it != listings_.end(); ++it) {
        if (it->first == keep) continue;
        if (oldest == listings_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
      }
      if (oldest == listings_.end()) return;
      Drop(oldest);
    }
  }

  Listing* DropIfKept(const FolderId& id) {
    const auto found = listings_.find(id);
    if (found != listings_.end()) Drop(found);
    return nullptr;
  }

  void Drop(std::unordered_map<FolderId, Listing, FolderIdHash>::iterator found) {
    Listing& listing = found->second;
    if (listing.watch >= 0) {
      feed_.Unwatch(listing.watch);
      byWatch_.erase(listing.watch);
    }
    bytes_ -= listing.Weight();
    listings_.erase(found);
  }

  // Drops every listing; letting go of the feed ends all its watches at once.
  void Forget() {
    listings_.clear();
    byWatch_.clear();
    bytes_ = 0;
    feed_.Reset();
  }

  std::mutex mutex_;
  bool forked_ = false;
  FolderCacheSettings settings_;
  std::unordered_map<FolderId, Listing, FolderIdHash> listings_;
  std::unordered_map<int, FolderId> byWatch_;
  std::size_t bytes_ = 0;  // the weight of all listings
  std::uint64_t uses_ = 0;
  ChangeFeed feed_;
  std::vector<char> buffer_;
  // Scratch for the name at hand, kept to spare an allocation per name.
  std::string folded_;
  std::string exact_;
};

}  // namespace

FolderCacheSettings SetFolderCacheSettings(const FolderCacheSettings& settings) {
  return FolderCache::Instance().Configure(settings);
}

Lookup LookUpName(const std::string& folder, std::string_view name, std::string& native) {
  NameQuery query(name);
  FolderCache::Instance().Find(AT_FDCWD, folder, std::span(&query, 1));
  if (query.found == Lookup::Found) native = std::move(query.native);
  return query.found;
}

void LookUpNames(const std::string& folder, std::span<NameQuery> queries) {
  FolderCache::Instance().Find(AT_FDCWD, folder, queries);
}

void LookUpNamesAt(int folderFd, std::span<NameQuery> queries) {
  static const std::string kItself = ".";
  FolderCache::Instance().Find(folderFd, kItself, queries);
}

}  // namespace plat::detail
