// A scratch folder, removed with everything in it when the
// object goes away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  // Under the system's temporary folder, or with inMemory under /dev/shm when that is a file
  // system of its own (there a sync costs nothing).
  explicit TempDir(bool inMemory = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Native path of the folder, and of a file inside it ('/'-separated relative name).
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }
  // The same, as the string the program's Windows-form paths accept.
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file);
void WriteAll(const std::filesystem::path& file, const void* data, std::size_t size);
inline void WriteAll(const std::filesystem::path& file, const std::vector<std::uint8_t>& data) {
  WriteAll(file, data.data(), data.size());
}
inline void WriteAll(const std::filesystem::path& file, std::string_view text) {
  WriteAll(file, text.data(), text.size());
}
// Folder of the committed test archives (tests/data).
std::filesystem::path FixturesDir();

}  // namespace testing_support
