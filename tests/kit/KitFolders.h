// Kits and add-on source folders on the disk for the kit tool's tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Kit.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/ZipWriter.h"

namespace kit_test {

// A file that begins as a program of the kind does (ELF or PE headers, kit/ProgramHeaders.h) and
// holds nothing more: the kit tool looks at no more than that.
inline void WriteProgramStub(const std::filesystem::path& file, kit::ProgramKind kind) {
  std::string bytes(128, '\0');
  if (kind == kit::ProgramKind::Linux) {
    bytes.replace(0, 4,
                  "\x7F"
                  "ELF");
    bytes[4] = 2;    // 64-bit
    bytes[18] = 62;  // x86-64
  } else {
    bytes.replace(0, 2, "MZ");
    bytes[0x3C] = 0x40;  // the PE signature's offset
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    const bool x64 = kind == kit::ProgramKind::Windows64;
    bytes[0x44] = static_cast<char>(x64 ? 0x64 : 0x4C);
    bytes[0x45] = static_cast<char>(x64 ? 0x86 : 0x01);
  }
  testing_support::WriteAll(file, bytes);
}

// Writes files.qor (the text as given), vt2qor.zip (the members) and stubs of the Linux and
// Windows programs into folder.
inline void WriteKit(const std::filesystem::path& folder, std::string_view manifest,
                     const std::vector<testing_support::ZipMember>& members) {
  std::filesystem::create_directories(folder);
  WriteProgramStub(folder / "vt2_qor", kit::ProgramKind::Linux);
  WriteProgramStub(folder / "vt2_qor.exe", kit::ProgramKind::Windows64);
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
