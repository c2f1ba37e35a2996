// Fields of the ZIP local file header that member extraction reads, beside the signature and
// size in ZipFormat.h (PKWARE's application note APPNOTE.TXT, section 4.3.7 "Local file header";
// flag bits from 4.4.4, method numbers from 4.4.5). All numbers are little-endian.
#pragma once

#include <cstdint>

namespace unzip::zipformat {

// Field offsets within the 30-byte local header.
inline constexpr int kLocalFlags = 6;   // 2 bytes, general-purpose bit flags
inline constexpr int kLocalMethod = 8;  // 2 bytes
inline constexpr int kLocalTime = 10;   // 2 bytes, MS-DOS time
inline constexpr int kLocalDate = 12;   // 2 bytes, MS-DOS date
inline constexpr int kLocalCrc = 14;
inline constexpr int kLocalPackedSize = 18;
inline constexpr int kLocalSize = 22;
inline constexpr int kLocalNameLength = 26;   // 2 bytes
inline constexpr int kLocalExtraLength = 28;  // 2 bytes

// General-purpose bit flags (section 4.4.4).
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;       // bit 0
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // bit 3: CRC and sizes follow

// Compression methods the engine decodes (section 4.4.5).
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodShrunk = 1;
inline constexpr std::uint16_t kMethodImploded = 6;
inline constexpr std::uint16_t kMethodDeflated = 8;

}  // namespace unzip::zipformat
