// Writes ZIP archives record by record (layouts in zipwriter/ZipRecords.h): the kit tool's
// archives, streamed from the disk, and the test suites' archives, made in memory with every
// field as regular or as damaged as a test needs. The writer lays out what it is given; it
// computes no CRC and compresses nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zipwriter/ZipRecords.h"

namespace zipwriter {

// Where an archive's bytes go.
class ZipOutput {
 public:
  virtual ~ZipOutput() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Bytes written so far: the offset of the next byte.
  virtual std::uint64_t Position() = 0;
  // Writes bytes over ones written before, at offset; the next Write goes on at the end.
  virtual void Overwrite(std::uint64_t offset, std::string_view bytes) = 0;
};

// An archive in memory.
class MemoryOutput : public ZipOutput {
 public:
  void Write(std::string_view bytes) override;
  std::uint64_t Position() override { return bytes.size(); }
  void Overwrite(std::uint64_t offset, std::string_view bytes) override;

  std::vector<std::uint8_t> bytes;
};

// A member's fields as its headers carry them.
struct MemberFields {
  std::string name;  // stored as given: code page 1252 or UTF-8 bytes, '/' separators
  std::uint16_t versionNeeded = records::kVersion20;
  std::uint8_t versionMadeBy = records::kVersion20;  // lower byte of "version made by"
  std::uint8_t hostSystem = records::kHostMsDos;     // its upper byte
  std::uint16_t flags = 0;                           // bit 3 is set by descriptor
  std::uint16_t method = records::kMethodStored;
  std::uint16_t time = 0;  // MS-DOS time and date (4.4.6)
  std::uint16_t date = 0;
  std::uint32_t externalAttributes = records::kAttributeArchive;
  std::string extra;    // the same extra field in both headers
  std::string comment;  // the file comment, in the central header only
  // How the CRC and sizes reach the local header: written into it once the data is written,
  // or (as a streaming writer stores a member) left 0 there with flag bit 3 set and given in a
  // data descriptor after the data, with or without its signature.
  enum class Descriptor { None, Plain, Signed } descriptor = Descriptor::None;
  // ZIP64 (4.5.3). zip64Local: the local header's sizes saturated and given in a ZIP64 extra
  // field before `extra` (both, 8 bytes each; in a data descriptor 8 bytes each too), as a
  // member needs that may reach 4 GiB. zip64Central: the central header's sizes and offset
  // saturated and given in a ZIP64 extra field; without it, only those that do not fit 32 bits.
  bool zip64Local = false;
  bool zip64Central = false;
};

// Where the writer put things, as offsets in the output.
struct ZipLayout {
  std::vector<std::uint64_t> localHeaderOffsets;
  std::vector<std::uint64_t> centralHeaderOffsets;
  std::uint64_t directoryOffset = 0;
  std::uint64_t zip64EndRecordOffset = 0;  // where the archive has one
  std::uint64_t zip64LocatorOffset = 0;
  std::uint64_t endRecordOffset = 0;
};

class ZipWriter {
 public:
  // Members start at the output's position. The offsets in the records count from offsetBase,
  // a position in the output: bytes before it (a self-extracting program's stub, say) lie
  // outside the archive's reckoning.
  explicit ZipWriter(ZipOutput& out, std::uint64_t offsetBase = 0)
      : out_(out), offsetBase_(offsetBase) {}
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Writes a member's local header; its data follows through Data, then EndMember.
  void BeginMember(const MemberFields& fields);
  // Appends bytes of the member's data as they lie in the archive.
  void Data(std::string_view bytes) { out_.Write(bytes); }
  // The member's CRC-32 and sizes: put into its local header, or into the data descriptor
  // written now, and kept for its central header. False, with nothing written, when a size does
  // not fit 32 bits and the member has no zip64Local.
  bool EndMember(std::uint32_t crc, std::uint64_t packedSize, std::uint64_t size);
  // Writes the central directory, the ZIP64 end record and its locator where the archive needs
  // them (65,535 members or more, a directory at or past 4 GiB or as long) or zip64End asks for
  // them, and the end record, whose directory offset is the true one unless
  // statedDirectoryOffset gives another, and the archive comment after it. Fields of the end
  // record that the ZIP64 record holds are saturated: those that do not fit, or all of them
  // with zip64End.
  void Finish(std::string_view comment = {},
              std::optional<std::uint32_t> statedDirectoryOffset = std::nullopt,
              bool zip64End = false);

  std::size_t MemberCount() const { return members_.size(); }
  const ZipLayout& Layout() const { return layout_; }

 private:
  struct Member {
    MemberFields fields;
    std::uint32_t crc = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
  };

  // A member's offset as the records give it.
  std::uint64_t Offset(std::uint64_t position) const { return position - offsetBase_; }

  ZipOutput& out_;
  std::uint64_t offsetBase_;
  std::vector<Member> members_;
  ZipLayout layout_;
};

}  // namespace zipwriter
