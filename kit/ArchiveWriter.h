// Writes a ZIP archive whose members are files deflated with zlib, streamed from the disk, laid
// out by the shared writer (zipwriter/ZipWriter.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zipwriter/ZipWriter.h"

namespace kit {

class ArchiveWriter {
 public:
  // Creates the archive file; raises KitError when it cannot.
  explicit ArchiveWriter(const std::filesystem::path& archive);

  // Appends a member: name as stored (code page 1252, '/' separators), the file's contents
  // deflated, its last-write time as an MS-DOS date and time. Raises KitError when the file
  // cannot be read or the archive written. Sizes, offsets and counts beyond the 32- and 16-bit
  // fields are written in ZIP64 records, and only those.
  void Add(const std::string& name, const std::filesystem::path& file);
  // Writes the central directory and the end record, and closes the file.
  void Finish();

 private:
  // The archive file as the writer's output; raises KitError when the file fails.
  class FileOutput : public zipwriter::ZipOutput {
   public:
    explicit FileOutput(const std::filesystem::path& archive);
    void Write(std::string_view bytes) override;
    std::uint64_t Position() override;
    void Overwrite(std::uint64_t offset, std::string_view bytes) override;
    void Close();

   private:
    void Check(const char* what);

    std::filesystem::path path_;
    std::ofstream out_;
  };

  std::filesystem::path path_;
  FileOutput out_;
  zipwriter::ZipWriter writer_;
};

}  // namespace kit
