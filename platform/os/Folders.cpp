// Deleting, moving and attributes of files; creating, removing and changing folders; full paths.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/OsInternal.h"

namespace plat {
namespace {

constexpr ErrorCode kNotSameDevice = 17;  // Windows cannot move a folder to another volume

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

ErrorCode CopyBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FromErrno(errno);
    if (got == 0) return kOk;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put < 0 ? FromErrno(errno) : kDiskFull;
      done += put;
    }
  }
}

// Gives a finished copy in the destination's folder its final name, unless that name exists.
ErrorCode PlaceCopy(const std::string& part, const std::string& to) {
  if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? kFileExists : FromErrno(errno);
  if (::link(part.c_str(), to.c_str()) != 0)
    return errno == EEXIST ? kFileExists : FromErrno(errno);
  ::unlink(part.c_str());
  return kOk;
}

// The native folder that holds a native path.
std::string NativeFolderOf(const std::string& native) {
  const std::size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

// Makes a native folder's entries durable.
ErrorCode FsyncFolder(const std::string& native) {
  const Descriptor folder(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return FromErrno(errno);
  return fsync(folder.fd) == 0 ? kOk : FromErrno(errno);
}

// A move to another file system: copy the bytes, mode and times under a name of their own, sync
// the copy, give it the destination's name, sync the destination's folder, then delete the
// source. The order keeps one whole copy on the disk at every moment, a power cut included: the
// source goes only once the destination's entry is durable, so a copy's name that is left over
// always has its source beside it. A failed move removes the copy. Each step asks the fault hook,
// so that a test can stop the move between them.
ErrorCode MoveAcross(const std::string& from, const std::string& to, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return kNotSameDevice;
  struct stat existing {};
  if (lstat(to.c_str(), &existing) == 0) return kFileExists;
  const std::string part = to + kMoveCopySuffix;
  const std::string hookPart = detail::ToWindowsForm(part);
  if (const ErrorCode hooked = detail::AskHook(Operation::Open, hookPart)) return hooked;
  ErrorCode error = kOk;
  {
    const Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.fd < 0) return detail::ErrorFor(errno, from);
    const Descriptor target(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (target.fd < 0) return detail::ErrorFor(errno, part);
    error = detail::AskHook(Operation::Write, hookPart);
    if (!error) error = CopyBytes(source.fd, target.fd);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (!error && (fchmod(target.fd, st.st_mode & 07777) != 0 || futimens(target.fd, times) != 0))
      error = FromErrno(errno);
    if (!error) error = detail::AskHook(Operation::Flush, hookPart);
    if (!error && fsync(target.fd) != 0) error = FromErrno(errno);
  }
  if (!error) error = detail::AskHook(Operation::Move, hookPart);
  if (!error) error = PlaceCopy(part, to);
  if (error) {
    ::unlink(part.c_str());
    return error;
  }
  const std::string folder = NativeFolderOf(to);
  if (const ErrorCode hooked =
          detail::AskHook(Operation::SyncFolder, detail::ToWindowsForm(folder)))
    return hooked;
  if (const ErrorCode synced = FsyncFolder(folder)) return synced;
  if (const ErrorCode hooked = detail::AskHook(Operation::Delete, detail::ToWindowsForm(from)))
    return hooked;
  return ::unlink(from.c_str()) == 0 ? kOk : FromErrno(errno);
}

// For file systems without an atomic no-replace rename: a hard link fails on an existing
// name by itself; folders (which cannot be linked) are checked first.
ErrorCode MoveWithoutReplacing(const std::string& from, const std::string& to,
                               const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      // The new name durable before the old one goes, as across file systems.
      if (const ErrorCode synced = FsyncFolder(NativeFolderOf(to))) return synced;
      return ::unlink(from.c_str()) == 0 ? kOk : FromErrno(errno);
    }
    if (errno == EEXIST) return kFileExists;
    if (errno == EXDEV) return MoveAcross(from, to, st);
  }
  struct stat existing {};
  if (lstat(to.c_str(), &existing) == 0) return kFileExists;
  if (::rename(from.c_str(), to.c_str()) != 0) return detail::ErrorFor(errno, to);
  return kOk;
}

bool IsHiddenName(const std::string& native) {
  const std::size_t end = native.find_last_not_of('/');
  if (end == std::string::npos) return false;
  const std::size_t slash = native.find_last_of('/', end);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = native.substr(start, end + 1 - start);
  return name.size() > 1 && name[0] == '.' && name != "..";
}

// A stat or lstat of an existing path, for OnExistingPath.
int StatOf(const std::string& native, struct stat& st) {
  return stat(native.c_str(), &st) == 0 ? 0 : errno;
}
int LstatOf(const std::string& native, struct stat& st) {
  return lstat(native.c_str(), &st) == 0 ? 0 : errno;
}

// The native form of an existing path and what statOf finds there, or the error of either.
ErrorCode StatExisting(std::string_view path, std::string& native, struct stat& st,
                       int (*statOf)(const std::string&, struct stat&)) {
  int err = 0;
  if (const ErrorCode error = detail::OnExistingPath(
          path, native, err, [&](const std::string& p) { return statOf(p, st); })) {
    return error;
  }
  return err != 0 ? detail::ErrorFor(err, native) : kOk;
}

}  // namespace

ErrorCode DeleteFile(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Delete, path)) return hooked;
  std::string native;
  struct stat st {};
  if (const ErrorCode error = StatExisting(path, native, st, LstatOf)) return error;
  if (S_ISDIR(st.st_mode) || detail::IsReadOnly(st)) return kAccessDenied;
  if (::unlink(native.c_str()) != 0) return detail::ErrorFor(errno, native);
  return kOk;
}

ErrorCode MoveFile(std::string_view from, std::string_view to) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Move, from)) return hooked;
  std::string nativeFrom;
  std::string nativeTo;
  if (const ErrorCode error = detail::AsGiven(from, nativeFrom)) return error;
  if (const ErrorCode error = ResolvePath(to, nativeTo)) return error;
  struct stat st {};
  int err = 0;
  detail::OnExistingPath(from, nativeFrom, err,
                         [&](const std::string& p) { return LstatOf(p, st); });
  if (err != 0) return detail::ErrorFor(err, nativeFrom);
  if (renameat2(AT_FDCWD, nativeFrom.c_str(), AT_FDCWD, nativeTo.c_str(), RENAME_NOREPLACE) == 0) {
    return kOk;
  }
  switch (errno) {
    case EEXIST:
      return kFileExists;
    case EXDEV:
      return MoveAcross(nativeFrom, nativeTo, st);
    case EINVAL:  // also a folder moved into itself; the fallback's rename reports that
    case ENOSYS:
      return MoveWithoutReplacing(nativeFrom, nativeTo, st);
    default:
      return detail::ErrorFor(errno, nativeTo);
  }
}

ErrorCode MoveFileReplacing(std::string_view from, std::string_view to) {
  if (const ErrorCode hooked = detail::AskHook(Operation::MoveReplacing, from)) return hooked;
  std::string nativeFrom;
  std::string nativeTo;
  if (!detail::ResolveSiblings(from, to, nativeFrom, nativeTo)) {
    if (const ErrorCode error = ResolvePath(from, nativeFrom)) return error;
    if (const ErrorCode error = ResolvePath(to, nativeTo)) return error;
  }
  // A free name takes one call; an existing one is looked at first, as Windows refuses to
  // replace a read-only file or a folder.
  if (renameat2(AT_FDCWD, nativeFrom.c_str(), AT_FDCWD, nativeTo.c_str(), RENAME_NOREPLACE) == 0) {
    return kOk;
  }
  if (const int err = errno; err != EEXIST && err != EINVAL && err != ENOSYS) {
    return detail::ErrorFor(err, err == ENOENT ? nativeFrom : nativeTo);
  }
  struct stat st {};
  if (lstat(nativeTo.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || detail::IsReadOnly(st))) {
    return kAccessDenied;
  }
  if (::rename(nativeFrom.c_str(), nativeTo.c_str()) != 0) {
    const int err = errno;
    return detail::ErrorFor(err, err == ENOENT ? nativeFrom : nativeTo);
  }
  return kOk;
}

ErrorCode GetAttributes(std::string_view path, std::uint32_t& attributes) {
  attributes = 0;
  if (const ErrorCode hooked = detail::AskHook(Operation::GetAttributes, path)) return hooked;
  std::string native;
  struct stat st {};
  if (const ErrorCode error = StatExisting(path, native, st, LstatOf)) return error;
  // A link is told by its own entry; the other bits are those of what it leads to, if anything.
  if (S_ISLNK(st.st_mode)) {
    attributes |= kAttrReparsePoint;
    if (stat(native.c_str(), &st) != 0) st.st_mode = S_IFLNK | 0777;
  }
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) attributes |= kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (IsHiddenName(native)) attributes |= kAttrHidden;
  return kOk;
}

ErrorCode NameOnDisk(std::string_view path, std::string& name) {
  name.clear();
  if (const ErrorCode hooked = detail::AskHook(Operation::GetAttributes, path)) return hooked;
  std::string native;
  struct stat st {};
  if (const ErrorCode error = StatExisting(path, native, st, LstatOf)) return error;
  const std::size_t end = native.find_last_not_of('/');
  if (end == std::string::npos) return kPathNotFound;
  const std::size_t slash = native.find_last_of('/', end);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  name = Utf8ToCp1252(std::string_view(native).substr(start, end + 1 - start));
  return kOk;
}

ErrorCode SetAttributes(std::string_view path, std::uint32_t attributes) {
  if (const ErrorCode hooked = detail::AskHook(Operation::SetAttributes, path)) return hooked;
  std::string native;
  struct stat st {};
  if (const ErrorCode error = StatExisting(path, native, st, StatOf)) return error;
  // Only read-only maps to the mode; the other bits follow from the name and the kind.
  const mode_t mode = detail::ModeForAttributes(st, attributes);
  if (mode != (st.st_mode & 07777) && chmod(native.c_str(), mode) != 0) {
    return detail::ErrorFor(errno, native);
  }
  return kOk;
}

ErrorCode CreateFolder(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::CreateFolder, path)) return hooked;
  std::string native;
  if (const ErrorCode error = ResolvePath(path, native)) return error;
  if (mkdir(native.c_str(), 0777) != 0) {
    return errno == EEXIST ? kAlreadyExists : detail::ErrorFor(errno, native);
  }
  return kOk;
}

ErrorCode RemoveFolder(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::RemoveFolder, path)) return hooked;
  std::string native;
  int err = 0;
  if (const ErrorCode error = detail::OnExistingPath(path, native, err, [](const std::string& p) {
        return rmdir(p.c_str()) == 0 ? 0 : errno;
      })) {
    return error;
  }
  if (err == ENOTEMPTY || err == EEXIST) return kDirNotEmpty;
  return err != 0 ? detail::ErrorFor(err, native) : kOk;
}

ErrorCode SetCurrentFolder(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::SetCurrentFolder, path)) return hooked;
  std::string native;
  int err = 0;
  if (const ErrorCode error = detail::OnExistingPath(path, native, err, [](const std::string& p) {
        return chdir(p.c_str()) == 0 ? 0 : errno;
      })) {
    return error;
  }
  return err != 0 ? detail::ErrorFor(err, native) : kOk;
}

namespace detail {
std::string NativeCurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}
}  // namespace detail

std::string CurrentFolder() {
  return detail::ToWindowsForm(detail::NativeCurrentFolder());
}

std::string ExpandPath(std::string_view path) {
  // Purely textual, as Windows builds a full path: "." and ".." are folded, nothing is looked
  // up on the disk. A drive path has no current folder to join to and is only normalised.
  std::string joined;
  if (detail::HasDrivePrefix(path) || (!path.empty() && detail::IsSeparator(path.front()))) {
    joined = std::string(path);
  } else {
    const std::string current = CurrentFolder();
    // A current folder that was removed has no name to join to; joined to an empty one, the
    // path would lead from the root instead. It stays relative, to fail where it is used.
    if (current.empty()) return std::string(path);
    joined = current + "\\" + std::string(path);
  }
  const bool drive = detail::HasDrivePrefix(joined);
  std::vector<std::string> parts;
  std::size_t start = drive ? 2 : 0;
  for (std::size_t i = start; i <= joined.size(); ++i) {
    if (i < joined.size() && !detail::IsSeparator(joined[i])) continue;
    const std::string part = joined.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string full = drive ? joined.substr(0, 2) : std::string();
  for (const std::string& part : parts) full += "\\" + part;
  const bool trailing = !path.empty() && detail::IsSeparator(path.back());
  if (parts.empty() || trailing) full += "\\";
  return full;
}

}  // namespace plat
