// Record layouts of the ZIP format as the engine reads them (PKWARE, ".ZIP File Format
// Specification", the application note APPNOTE.TXT). All numbers are little-endian.
#pragma once

#include <cstdint>

namespace unzip::zipformat {

// Section 4.3.16: end of central directory record, 22 bytes before its comment.
inline constexpr std::uint8_t kEndRecordSignature[4] = {0x50, 0x4B, 0x05, 0x06};
inline constexpr int kEndRecordSize = 22;
inline constexpr int kEndRecordDirectoryOffset = 16;  // 4 bytes: directory's file offset

// Section 4.3.12: central directory file header, 46 bytes before name, extra field, comment.
inline constexpr std::uint8_t kCentralHeaderSignature[4] = {0x50, 0x4B, 0x01, 0x02};
inline constexpr int kCentralHeaderSize = 46;
inline constexpr int kCentralHostSystem = 5;  // 1 byte, high byte of "version made by"
inline constexpr int kCentralMethod = 10;     // 2 bytes
inline constexpr int kCentralTime = 12;       // 2 bytes, MS-DOS time
inline constexpr int kCentralDate = 14;       // 2 bytes, MS-DOS date
inline constexpr int kCentralPackedSize = 20;
inline constexpr int kCentralSize = 24;
inline constexpr int kCentralNameLength = 28;
inline constexpr int kCentralExtraLength = 30;
inline constexpr int kCentralCommentLength = 32;
inline constexpr int kCentralExternalAttributes = 38;  // lowest byte: MS-DOS attributes
inline constexpr int kCentralHeaderOffset = 42;        // local header's file offset
// Section 4.4.2: host system 0 is MS-DOS and OS/2 (FAT), whose attributes the low byte holds.
inline constexpr std::uint8_t kHostMsDos = 0;

// Section 4.3.7: local file header, 30 bytes before name and extra field.
inline constexpr std::uint8_t kLocalHeaderSignature[4] = {0x50, 0x4B, 0x03, 0x04};
inline constexpr int kLocalHeaderSize = 30;

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline bool HasSignature(const std::uint8_t* p, const std::uint8_t (&signature)[4]) {
  return p[0] == signature[0] && p[1] == signature[1] && p[2] == signature[2] &&
         p[3] == signature[3];
}

}  // namespace unzip::zipformat
