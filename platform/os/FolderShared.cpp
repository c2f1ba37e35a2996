// What both halves' folders held open share: the names they take, the paths they tell the fault
// hook, and how a file they made is handed over.
#include <string>
#include <utility>

#include "platform/os/OsInternal.h"

namespace plat {

namespace detail {

bool IsOneName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '\0' || IsSeparator(c)) return false;
  }
  return true;
}

std::string JoinWindowsPath(const std::string& folder, std::string_view name) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined = folder;
  if (!joined.empty() && !IsSeparator(joined.back())) joined += '\\';
  joined.append(name);
  return joined;
}

}  // namespace detail

ErrorCode Folder::ChildPath(std::string_view name, Operation operation, std::string& path) const {
  if (fd_ < 0) return kInvalidHandle;
  if (!detail::IsOneName(name)) return kPathNotFound;
  path = detail::JoinWindowsPath(path_, name);
  return detail::AskHook(operation, path);
}

void Folder::Adopt(File& file, int handle, std::string path, MadeFile& made, std::string native,
                   std::string_view name, std::uint64_t id) {
  file.Close();
  file.fd_ = handle;
  file.path_ = std::move(path);
  file.ahead_ = File::ReadAheadState{};
  made.native_ = std::move(native);
  made.name_ = std::string(name);
  made.id_ = id;
}

}  // namespace plat
