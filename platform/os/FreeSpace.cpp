// Free space of the file system that holds a path.
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/os/OsInternal.h"

namespace plat {

ErrorCode SpaceOf(std::string_view path, SpaceFigures& figures) {
  figures = SpaceFigures{};
  if (const ErrorCode hooked = detail::AskHook(Operation::FreeSpace, path)) return hooked;
  std::string native;
  struct statvfs info {};
  int err = 0;
  if (const ErrorCode error = detail::OnExistingPath(path, native, err, [&](const std::string& p) {
        return statvfs(p.c_str(), &info) == 0 ? 0 : errno;
      })) {
    return error;
  }
  if (err != 0) return detail::ErrorFor(err, native);
  figures.blockSize = info.f_frsize;
  figures.availBlocks = info.f_bavail;
  figures.totalBlocks = info.f_blocks;
  return kOk;
}

ErrorCode FreeBytes(std::string_view path, std::uint64_t& bytes) {
  bytes = 0;
  SpaceFigures figures;
  if (const ErrorCode error = SpaceOf(path, figures)) return error;
  // The blocks left to unprivileged users, which is what a quota-aware query reports.
  bytes = figures.availBlocks * figures.blockSize;
  return kOk;
}

}  // namespace plat
