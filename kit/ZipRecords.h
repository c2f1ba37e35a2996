// What the kit tool writes into a ZIP archive, record by record (PKWARE's application note,
// APPNOTE.TXT): a local file header before each member's data (section 4.3.7), a central
// directory header per member (4.3.12) and the end of central directory record (4.3.16). All
// numbers are little-endian.
#pragma once

#include <cstdint>

namespace kit::ziprecords {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;    // "PK\3\4"
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;  // "PK\1\2"
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;      // "PK\5\6"

// Offset of the CRC-32 in a local header; the compressed and uncompressed sizes follow it.
inline constexpr int kLocalCrcOffset = 14;

// 4.4.3: version 2.0, the first to know deflate; in "version made by", host 0 (MS-DOS, 4.4.2),
// so that readers take the external attributes' low byte as MS-DOS attributes.
inline constexpr std::uint16_t kVersion = 20;
// 4.4.5: method 8, deflated.
inline constexpr std::uint16_t kMethodDeflated = 8;
// MS-DOS attributes of every member: archive (0x20) alone. An add-on file must not arrive
// read-only, or its uninstallation could neither delete it nor restore the original over it.
inline constexpr std::uint32_t kExternalAttributes = 0x20;

// The fields are 32 bits wide (no ZIP64), and the installer's engine takes sizes and offsets as
// signed 32-bit numbers; entry counts are 16 bits wide.
inline constexpr std::uint64_t kLargestSize = 0x7FFFFFFF;
inline constexpr std::uint64_t kMostMembers = 0xFFFF;

}  // namespace kit::ziprecords
