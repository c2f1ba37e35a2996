// A scratch folder for the OS layer's tests that also puts back the current folder, which
// several tests change.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace os_test {

class ScratchTest : public ::testing::Test {
 public:
  ScratchTest() : savedFolder_(std::filesystem::current_path()) {}
  ~ScratchTest() override { std::filesystem::current_path(savedFolder_); }

  // The Windows form of a path inside the scratch folder ('\' between its components).
  std::string Win(const std::string& relative) const {
    std::string path = dir_.str() + "\\" + relative;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
  std::filesystem::path Native(const std::string& relative) const { return dir_ / relative; }
  void MakeFile(const std::string& relative, std::string_view content = "data") const {
    std::filesystem::create_directories(Native(relative).parent_path());
    testing_support::WriteAll(Native(relative), content);
  }
  std::string Content(const std::string& relative) const {
    const auto bytes = testing_support::ReadAll(Native(relative));
    return std::string(bytes.begin(), bytes.end());
  }
  void Chmod(const std::string& relative, mode_t mode) const {
    ASSERT_EQ(chmod(Native(relative).c_str(), mode), 0);
  }
  mode_t ModeOf(const std::string& relative) const {
    struct stat st {};
    EXPECT_EQ(stat(Native(relative).c_str(), &st), 0) << relative;
    return st.st_mode & 07777;
  }

  testing_support::TempDir dir_;

 private:
  std::filesystem::path savedFolder_;
};

}  // namespace os_test
