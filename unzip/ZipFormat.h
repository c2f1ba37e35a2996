// Record layouts of the ZIP format as the engine reads them, from PKWARE's application note
// (APPNOTE.TXT); section numbers are the note's. All numbers are little-endian.
#pragma once

#include <cstdint>

namespace unzip::zipformat {

// 4.3.16: end of central directory record, 22 bytes before its comment. A field that holds
// all ones (0xFFFF, 0xFFFFFFFF) may stand for a value in the ZIP64 end record.
inline constexpr std::uint8_t kEndRecordSignature[4] = {0x50, 0x4B, 0x05, 0x06};
inline constexpr int kEndRecordSize = 22;
inline constexpr int kEndRecordDirectorySize = 12;    // 4 bytes: the directory's length
inline constexpr int kEndRecordDirectoryOffset = 16;  // 4 bytes: directory's file offset

// 4.3.15: ZIP64 end of central directory locator, 20 bytes right before the end record.
inline constexpr std::uint8_t kZip64LocatorSignature[4] = {0x50, 0x4B, 0x06, 0x07};
inline constexpr int kZip64LocatorSize = 20;
inline constexpr int kZip64LocatorRecordOffset = 8;  // 8 bytes: the ZIP64 end record's offset

// 4.3.14: ZIP64 end of central directory record, 56 bytes before its extensible data.
inline constexpr std::uint8_t kZip64EndRecordSignature[4] = {0x50, 0x4B, 0x06, 0x06};
inline constexpr int kZip64EndRecordSize = 56;
inline constexpr int kZip64EndRecordLength = 4;  // 8 bytes: the record's size less its first 12
inline constexpr int kZip64EndRecordLeadingBytes = 12;
inline constexpr int kZip64EndRecordEntries = 32;          // 8 bytes: entries in all
inline constexpr int kZip64EndRecordDirectorySize = 40;    // 8 bytes
inline constexpr int kZip64EndRecordDirectoryOffset = 48;  // 8 bytes

// 4.3.12: central directory file header, 46 bytes before name, extra field, comment.
inline constexpr std::uint8_t kCentralHeaderSignature[4] = {0x50, 0x4B, 0x01, 0x02};
inline constexpr int kCentralHeaderSize = 46;
inline constexpr int kCentralHostSystem = 5;  // 1 byte, high byte of "version made by"
inline constexpr int kCentralFlags = 8;       // 2 bytes, general-purpose bit flags
inline constexpr int kCentralMethod = 10;     // 2 bytes
inline constexpr int kCentralTime = 12;       // 2 bytes, MS-DOS time
inline constexpr int kCentralDate = 14;       // 2 bytes, MS-DOS date
inline constexpr int kCentralCrc = 16;
inline constexpr int kCentralPackedSize = 20;
inline constexpr int kCentralSize = 24;
inline constexpr int kCentralNameLength = 28;
inline constexpr int kCentralExtraLength = 30;
inline constexpr int kCentralCommentLength = 32;
inline constexpr int kCentralDiskStart = 34;           // 2 bytes
inline constexpr int kCentralExternalAttributes = 38;  // lowest byte: MS-DOS attributes
inline constexpr int kCentralHeaderOffset = 42;        // local header's file offset
// 4.4.2: host system 0 is MS-DOS and OS/2 (FAT), whose attributes the low byte holds.
inline constexpr std::uint8_t kHostMsDos = 0;

// 4.3.7: local file header, 30 bytes before name and extra field.
inline constexpr std::uint8_t kLocalHeaderSignature[4] = {0x50, 0x4B, 0x03, 0x04};
inline constexpr int kLocalHeaderSize = 30;
inline constexpr int kLocalFlags = 6;   // 2 bytes, general-purpose bit flags
inline constexpr int kLocalMethod = 8;  // 2 bytes
inline constexpr int kLocalTime = 10;   // 2 bytes, MS-DOS time
inline constexpr int kLocalDate = 12;   // 2 bytes, MS-DOS date
inline constexpr int kLocalCrc = 14;
inline constexpr int kLocalPackedSize = 18;
inline constexpr int kLocalSize = 22;
inline constexpr int kLocalNameLength = 26;   // 2 bytes
inline constexpr int kLocalExtraLength = 28;  // 2 bytes

// 4.4.4: general-purpose bit flags.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;       // bit 0
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // bit 3: CRC and sizes follow
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;        // bit 11: name and comment UTF-8

// 4.4.5: compression methods the engine decodes.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodShrunk = 1;
inline constexpr std::uint16_t kMethodImploded = 6;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint16_t kMethodDeflate64 = 9;  // "enhanced deflating"

// 4.4.8, 4.4.9: a size or offset field of all ones, whose value the ZIP64 extra field holds;
// 4.4.13 likewise for the 2-byte disk number.
inline constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kSaturated16 = 0xFFFF;

// 4.5.1: the extra field is a run of blocks, each a 2-byte header ID and a 2-byte data size
// before its data.
inline constexpr int kExtraBlockHeaderSize = 4;
// 4.5.3: ZIP64 extended information extra field: 8 bytes each for the uncompressed size, the
// compressed size and the local header's offset, then 4 for the disk number, in that order, each
// only where the header's own field is saturated. In a local header it holds both sizes.
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
// 4.6.9: Info-ZIP Unicode Path Extra Field: version 1, the CRC-32 of the header's own name
// field, then the name in UTF-8. It stands only while that CRC matches the name beside it.
inline constexpr std::uint16_t kExtraUnicodePath = 0x7075;
inline constexpr std::uint8_t kUnicodePathVersion = 1;
inline constexpr int kUnicodePathNameCrc = 1;  // 4 bytes, after the version byte
inline constexpr int kUnicodePathName = 5;

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t ReadLe64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(ReadLe32(p)) |
         (static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32);
}
inline bool HasSignature(const std::uint8_t* p, const std::uint8_t (&signature)[4]) {
  return p[0] == signature[0] && p[1] == signature[1] && p[2] == signature[2] &&
         p[3] == signature[3];
}

// The data of the first block with header ID id in an extra field of length bytes; false when
// there is none before the field ends or a block runs past its end.
inline bool FindExtraBlock(const std::uint8_t* extra, std::int64_t length, std::uint16_t id,
                           const std::uint8_t*& data, std::int64_t& size) {
  std::int64_t at = 0;
  while (at + kExtraBlockHeaderSize <= length) {
    const std::uint16_t blockId = ReadLe16(extra + at);
    const std::int64_t blockSize = ReadLe16(extra + at + 2);
    if (at + kExtraBlockHeaderSize + blockSize > length) return false;
    if (blockId == id) {
      data = extra + at + kExtraBlockHeaderSize;
      size = blockSize;
      return true;
    }
    at += kExtraBlockHeaderSize + blockSize;
  }
  return false;
}

}  // namespace unzip::zipformat
