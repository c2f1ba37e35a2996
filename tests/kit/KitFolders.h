// Kits and add-on source folders on the disk for the kit tool's tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/engine/ZipWriter.h"

namespace kit_test {

// Writes files.qor (the text as given) and vt2qor.zip (the members) into folder.
inline void WriteKit(const std::filesystem::path& folder, std::string_view manifest,
                     const std::vector<testing_support::ZipMember>& members) {
  std::filesystem::create_directories(folder);
  testing_support::WriteAll(folder / "files.qor", manifest);
  testing_support::ZipArchivePlan plan;
  plan.members = members;
  testing_support::WriteAll(folder / "vt2qor.zip", testing_support::WriteZip(plan));
}

// Writes each file (a '/'-separated path below folder) with its contents.
inline void WriteFiles(const std::filesystem::path& folder,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, contents] : files) {
    const std::filesystem::path file = folder / std::filesystem::u8path(name);
    std::filesystem::create_directories(file.parent_path());
    testing_support::WriteAll(file, contents);
  }
}

}  // namespace kit_test
