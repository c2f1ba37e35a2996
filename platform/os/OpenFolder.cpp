// Folders held open by descriptor, and the names in them: every call is relative to the
// descriptor (openat, mkdirat, renameat, unlinkat) and none follows a link in the name it is given
// (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW), so that no link swapped in by another process redirects it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/FolderCache.h"
#include "platform/os/FolderListing.h"
#include "platform/os/OsInternal.h"
#include "platform/os/ReplacementNames.h"

namespace plat {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNewFileFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::uint64_t IdentityOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

int OpenFolderAt(int at, const std::string& native) {
  int fd = -1;
  do {
    fd = ::openat(at, native.c_str(), kFolderFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The native name a code page 1252 name has in the folder: the name as given when it is there,
// else its form in another case; Absent when there is none.
detail::Lookup FindIn(int folderFd, std::string_view name, std::string& native) {
  detail::NameQuery query(name);
  detail::LookUpNamesAt(folderFd, std::span(&query, 1));
  if (query.found == detail::Lookup::Found) native = std::move(query.native);
  return query.found;
}

// The code for a name that was to be entered as a folder and could not be.
ErrorCode NotEntered(int folderFd, const std::string& native, int err) {
  if (err == ELOOP || err == ENOTDIR) {
    struct stat st {};
    if (fstatat(folderFd, native.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return S_ISLNK(st.st_mode) ? kStoppedOnLink : kPathNotFound;
    }
  }
  return err == ENOENT ? kFileNotFound : FromErrno(err);
}

ErrorCode SetModeOf(int fd, std::uint32_t attributes) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return FromErrno(errno);
  const mode_t mode = detail::ModeForAttributes(st, attributes);
  if (mode != (st.st_mode & 07777) && fchmod(fd, mode) != 0) return FromErrno(errno);
  return kOk;
}

}  // namespace

namespace detail {

mode_t ModeForAttributes(const struct stat& st, std::uint32_t attributes) {
  mode_t mode = st.st_mode & 07777;
  if ((attributes & kAttrReadOnly) != 0) {
    // Windows does not stop anyone from making files in a read-only folder: a folder keeps its
    // owner's write permission.
    const mode_t kept = S_ISDIR(st.st_mode) ? S_IWUSR : 0;
    mode &= ~static_cast<mode_t>((S_IWUSR | S_IWGRP | S_IWOTH) & ~kept);
  } else if ((mode & S_IWUSR) == 0) {
    mode |= S_IWUSR;
  }
  return mode;
}

}  // namespace detail

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

ErrorCode Folder::Open(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::OpenFolder, path)) return hooked;
  std::string native;
  int fd = -1;
  int err = 0;
  if (const ErrorCode error = detail::OnExistingPath(path, native, err, [&](const std::string& p) {
        do {
          fd = ::open(p.empty() ? "." : p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? errno : 0;
      })) {
    return error;
  }
  if (fd < 0) return err == ENOTDIR ? kPathNotFound : detail::ErrorFor(err, native);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = std::string(path);
  return kOk;
}

ErrorCode Folder::OpenChild(std::string_view name, bool create, Folder& child, bool* made) {
  if (made != nullptr) *made = false;
  std::string childPath;
  if (const ErrorCode error = ChildPath(name, Operation::OpenFolder, childPath)) return error;
  std::string native = Cp1252ToUtf8(name);
  int fd = OpenFolderAt(fd_, native);
  int err = fd < 0 ? errno : 0;
  if (err == ENOENT) {
    std::string found;
    if (FindIn(fd_, name, found) == detail::Lookup::Found) {
      native = std::move(found);
      fd = OpenFolderAt(fd_, native);
      err = fd < 0 ? errno : 0;
    } else if (create) {
      if (const ErrorCode hooked = detail::AskHook(Operation::CreateFolder, childPath)) {
        return hooked;
      }
      if (mkdirat(fd_, native.c_str(), 0777) == 0) {
        if (made != nullptr) *made = true;
      } else if (errno != EEXIST) {
        return FromErrno(errno);
      }
      fd = OpenFolderAt(fd_, native);
      err = fd < 0 ? errno : 0;
    }
  }
  if (fd < 0) return NotEntered(fd_, native, err);
  if (child.fd_ >= 0) ::close(child.fd_);
  child.fd_ = fd;
  child.path_ = std::move(childPath);
  return kOk;
}

ErrorCode Folder::CreateNew(std::string_view name, File& file, MadeFile& made) {
  std::string path;
  if (const ErrorCode error = ChildPath(name, Operation::Open, path)) return error;
  // Windows finds a name in any case: a file of this name in another case is this file.
  std::string found;
  if (FindIn(fd_, name, found) == detail::Lookup::Found) return kFileExists;
  std::string native = Cp1252ToUtf8(name);
  int fd = -1;
  do {
    fd = ::openat(fd_, native.c_str(), kNewFileFlags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EEXIST ? kFileExists : FromErrno(errno);
  Adopt(file, fd, std::move(path), made, std::move(native), name, IdentityOf(fd));
  return kOk;
}

ErrorCode Folder::CreateReplacement(std::string_view name, File& file, MadeFile& made) {
  std::string path;
  if (const ErrorCode error = ChildPath(name, Operation::Open, path)) return error;
  const std::string target = Cp1252ToUtf8(name);
  // A name of this form that exists is left alone, whoever made it: another is drawn.
  int fd = -1;
  std::string native;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    native = detail::ReplacementName(target);
    do {
      fd = ::openat(fd_, native.c_str(), kNewFileFlags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) return FromErrno(errno);
  }
  if (fd < 0) return kFileExists;
  Adopt(file, fd, std::move(path), made, std::move(native), name, IdentityOf(fd));
  return kOk;
}

ErrorCode Folder::PutInPlace(const MadeFile& made, std::string_view name) {
  if (fd_ < 0 || !made.IsSet()) return kInvalidHandle;
  if (!detail::IsOneName(name)) return kPathNotFound;
  if (const ErrorCode hooked =
          detail::AskHook(Operation::MoveReplacing, detail::JoinWindowsPath(path_, name))) {
    return hooked;
  }
  std::string target;
  if (FindIn(fd_, name, target) != detail::Lookup::Found) target = Cp1252ToUtf8(name);
  struct stat st {};
  if (fstatat(fd_, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return kAccessDenied;
  }
  if (renameat(fd_, made.native_.c_str(), fd_, target.c_str()) != 0) {
    return errno == EISDIR || errno == ENOTEMPTY ? kAccessDenied : FromErrno(errno);
  }
  return kOk;
}

ErrorCode Folder::Discard(File& file, const MadeFile& made) {
  if (fd_ < 0 || !made.IsSet()) return kInvalidHandle;
  if (const ErrorCode hooked =
          detail::AskHook(Operation::Delete, detail::JoinWindowsPath(path_, made.name_))) {
    return hooked;
  }
  file.Close();
  struct stat st {};
  if (fstatat(fd_, made.native_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kOk;
  if (st.st_ino != made.id_ || !S_ISREG(st.st_mode)) return kOk;
  if (unlinkat(fd_, made.native_.c_str(), 0) != 0 && errno != ENOENT) return FromErrno(errno);
  return kOk;
}

ErrorCode Folder::SetAttributes(std::uint32_t attributes) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::SetAttributes, path_)) return hooked;
  return SetModeOf(fd_, attributes);
}

ErrorCode Folder::DeleteLeftReplacements(const std::vector<std::string>& names) {
  if (fd_ < 0) return kInvalidHandle;
  const detail::ReplacementsFor replacements(names);
  const int listed = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return FromErrno(errno);
  std::vector<std::pair<std::string, std::string_view>> left;
  std::vector<char> buffer(32 * 1024);
  const int err = detail::ForEachName(listed, buffer, [&](std::string_view entry) {
    if (const std::string* name = replacements.Find(entry)) left.emplace_back(entry, *name);
  });
  ::close(listed);
  if (err != 0) return FromErrno(err);
  for (const auto& [entry, name] : left) {
    if (const ErrorCode hooked =
            detail::AskHook(Operation::Delete, detail::JoinWindowsPath(path_, name))) {
      return hooked;
    }
    if (unlinkat(fd_, entry.c_str(), 0) != 0 && errno != ENOENT) return FromErrno(errno);
  }
  return kOk;
}

ErrorCode File::SetAttributes(std::uint32_t attributes) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::SetAttributes, path_)) return hooked;
  return SetModeOf(fd_, attributes);
}

}  // namespace plat
