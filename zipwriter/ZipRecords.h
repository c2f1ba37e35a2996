// The records of a ZIP archive as the writer lays them out (PKWARE's application note,
// APPNOTE.TXT): a local file header before each member's data (section 4.3.7), a data
// descriptor after it when flag bit 3 is set (4.3.9), a central directory header per member
// (4.3.12) and the end of central directory record (4.3.16). All numbers are little-endian.
#pragma once

#include <cstdint>

namespace zipwriter::records {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;    // "PK\3\4"
inline constexpr std::uint32_t kDescriptorSignature = 0x08074B50;     // "PK\7\8"
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;  // "PK\1\2"
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;      // "PK\5\6"

// Offset of the CRC-32 in a local header; the compressed and uncompressed sizes follow it.
inline constexpr int kLocalCrcOffset = 14;

// 4.4.3: version 2.0, the first to know deflate.
inline constexpr std::uint16_t kVersion20 = 20;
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
