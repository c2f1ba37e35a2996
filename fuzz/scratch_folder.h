// Shared by the fuzz targets of the OS layer: a check that aborts (for libFuzzer to report), a
// scratch folder made once under /dev/shm (else /tmp) and removed at exit, and the upper-case
// form of a code page 1252 text.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/Cp1252.h"

namespace os_fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

class ScratchFolder {
 public:
  explicit ScratchFolder(const char* name) {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string path = std::string(base) + "/" + name + "-XXXXXX";
      if (mkdtemp(path.data()) != nullptr) {
        native_ = std::filesystem::canonical(path);
        break;
      }
    }
    Require(!native_.empty());
    windows_ = native_.string();
    std::replace(windows_.begin(), windows_.end(), '/', '\\');
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(native_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Native() const { return native_; }
  const std::string& Windows() const { return windows_; }  // the same folder in Windows form

 private:
  std::filesystem::path native_;
  std::string windows_;
};

inline std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(plat::cp1252::ToUpper(static_cast<std::uint8_t>(c)));
  return upper;
}

}  // namespace os_fuzz
