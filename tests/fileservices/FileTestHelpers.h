// Small helpers shared by the file services' tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Os.h"

namespace fileservices_test {

// The Windows form of a native path, as the program would hold it ("\tmp\x\a.txt").
inline std::string WindowsForm(const std::filesystem::path& path) {
  std::string text = path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

inline void MakeReadOnly(const std::filesystem::path& path) {
  using std::filesystem::perms;
  std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
}

inline std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Counts the operations of one kind on one path and lets them all through.
class CountingHook : public plat::FaultHook {
 public:
  CountingHook(plat::Operation operation, std::string path)
      : operation_(operation), path_(std::move(path)) {}
  plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
    if (operation == operation_ && path == path_) ++count;
    return plat::kOk;
  }
  int count = 0;

 private:
  plat::Operation operation_;
  std::string path_;
};

// Installs a hook for the life of the object.
class ScopedHook {
 public:
  explicit ScopedHook(plat::FaultHook& hook) : previous_(plat::SetFaultHook(&hook)) {}
  ~ScopedHook() { plat::SetFaultHook(previous_); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  plat::FaultHook* previous_;
};

}  // namespace fileservices_test
