// The records of a ZIP archive as the writer lays them out (PKWARE's application note,
// APPNOTE.TXT): a local file header before each member's data (section 4.3.7), a data
// descriptor after it when flag bit 3 is set (4.3.9), a central directory header per member
// (4.3.12), the ZIP64 end of central directory record and its locator where the archive needs
// them (4.3.14, 4.3.15) and the end of central directory record (4.3.16). All numbers are
// little-endian.
#pragma once

#include <cstdint>

namespace zipwriter::records {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;     // "PK\3\4"
inline constexpr std::uint32_t kDescriptorSignature = 0x08074B50;      // "PK\7\8"
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;   // "PK\1\2"
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;       // "PK\5\6"
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;  // "PK\6\6"
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;    // "PK\6\7"
// The ZIP64 end record's size as its own field gives it: all but its first 12 bytes, with no
// extensible data.
inline constexpr std::uint64_t kZip64EndRecordLength = 44;

// A local header's fixed part, before its name and extra field; the offset of its CRC-32, which
// the compressed and uncompressed sizes follow.
inline constexpr int kLocalHeaderSize = 30;
inline constexpr int kLocalCrcOffset = 14;

// 4.4.3: version 2.0, the first to know deflate; 4.5, the first to know ZIP64.
inline constexpr std::uint16_t kVersion20 = 20;
inline constexpr std::uint16_t kVersion45 = 45;
// 4.4.8, 4.4.9, 4.4.13, 4.4.19 to 4.4.24: a field of all ones, whose value the ZIP64 records hold.
inline constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kSaturated16 = 0xFFFF;
// 4.5.3: the ZIP64 extended information extra field's header ID.
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
// 4.4.4: bit 3, the CRC and sizes follow the data in a data descriptor.
inline constexpr std::uint16_t kFlagDescriptor = 0x0008;
// 4.4.5: methods.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;
// 4.4.2: host systems, the upper byte of "version made by".
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;
// MS-DOS attribute archive (0x20), the low byte of the external attributes on an MS-DOS host.
inline constexpr std::uint32_t kAttributeArchive = 0x20;

}  // namespace zipwriter::records
