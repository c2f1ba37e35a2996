// ZIP archives for tests, planned field by field so that a test can make every record as
// regular or as damaged as it needs, and laid out by the writer the kit tool ships
// (zipwriter/ZipWriter.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zipwriter/ZipWriter.h"

namespace testing_support {

struct ZipMember {
  std::string name;                   // stored as given, '/' separators included
  std::vector<std::uint8_t> data;     // the member's data as it lies in the archive
  std::uint16_t method = 0;           // 0 stored
  std::uint16_t flags = 0;            // general-purpose bit flags (local and central header)
  std::optional<std::uint64_t> size;  // uncompressed size; default: data's size
  std::optional<std::uint32_t> crc;   // default: CRC-32 of data
  std::uint16_t time = 0x6000;        // MS-DOS time 12:00:00
  std::uint16_t date = 0x5A21;        // MS-DOS date 2025-01-01
  std::uint8_t hostSystem = 0;        // 0 MS-DOS/FAT, 3 Unix
  std::uint32_t externalAttributes = 0x20;
  std::vector<std::uint8_t> extra;  // the same extra field in both headers
  std::string comment;              // file comment (central header only)
  // As a streaming writer stores a member: flag bit 3 set, the local header's CRC and sizes 0,
  // and a data descriptor after the data, with or without its signature.
  using Descriptor = zipwriter::MemberFields::Descriptor;
  Descriptor descriptor = Descriptor::None;
  // As a ZIP64 writer stores a member: the sizes of both headers and the central header's
  // offset saturated and given in ZIP64 extra fields (before `extra`), a data descriptor's
  // sizes 8 bytes wide. Without it a size beyond 32 bits is cut to its low 32 bits.
  bool zip64 = false;
};

struct ZipArchivePlan {
  std::vector<ZipMember> members;
  std::string comment;               // archive comment after the end record
  std::vector<std::uint8_t> prefix;  // bytes before the first local header
  // Written into the end record in place of the true directory offset.
  std::optional<std::uint32_t> directoryOffset;
  // A ZIP64 end record and locator, which the end record's saturated fields defer to.
  bool zip64 = false;
  // The records' offsets count from the end of the prefix, as in an archive that a
  // self-extracting program's stub was put before.
  bool offsetsAfterPrefix = false;
};

// Where the writer put things, as file offsets.
struct ZipLayout {
  std::vector<std::uint32_t> localHeaderOffsets;
  std::vector<std::uint32_t> centralHeaderOffsets;
  std::uint32_t directoryOffset = 0;
  std::uint32_t zip64EndRecordOffset = 0;  // with ZipArchivePlan::zip64
  std::uint32_t endRecordOffset = 0;
};

std::vector<std::uint8_t> WriteZip(const ZipArchivePlan& plan, ZipLayout* layout = nullptr);

// A stored member holding text.
ZipMember StoredMember(std::string name, std::string_view content);

}  // namespace testing_support
