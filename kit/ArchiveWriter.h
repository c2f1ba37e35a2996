// Writes a ZIP archive whose members are files deflated with zlib, streamed from the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kit {

class ArchiveWriter {
 public:
  // Creates the archive file; raises KitError when it cannot.
  explicit ArchiveWriter(const std::filesystem::path& archive);

  // Appends a member: name as stored (code page 1252, '/' separators), the file's contents
  // deflated, its last-write time as an MS-DOS date and time. Raises KitError when the file
  // cannot be read or the archive written, or when a size or offset outgrows the format.
  void Add(const std::string& name, const std::filesystem::path& file);
  // Writes the central directory and the end record, and closes the file.
  void Finish();

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t packedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
  };
  std::uint32_t Position();
  void Check(const char* what);

  std::filesystem::path path_;
  std::ofstream out_;
  std::vector<Entry> entries_;
};

}  // namespace kit
