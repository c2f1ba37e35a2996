// Constants of the implode format (ZIP compression method 6) and the decoding steps that use
// them. The format is PKWARE's ZIP application note (APPNOTE.TXT), section 5.3 "Imploding":
// a 4 KiB or 8 KiB sliding dictionary whose literals, match lengths and distances are coded
// with two or three Shannon-Fano trees, each stored at the start of the data as runs of code
// lengths.
#pragma once

#include <array>
#include <cstdint>

#include "unzip/EngineState.h"

namespace unzip {

// Every length and distance tree has 64 symbols; a literal tree has one per byte value.
inline constexpr std::uint16_t kImplodeTreeSymbols = 64;
inline constexpr std::uint16_t kLiteralTreeSymbols = 256;

// Root widths requested for the decoding tables. The distance tree gets one bit more for
// members whose compressed data is larger than kWideDistanceThreshold bytes.
inline constexpr std::int32_t kLiteralLookupBits = 9;
inline constexpr std::int32_t kLengthLookupBits = 7;
inline constexpr std::int32_t kDistanceLookupBits = 7;
inline constexpr std::int32_t kWideDistanceLookupBits = 8;
inline constexpr std::int32_t kWideDistanceThreshold = 200000;

// General-purpose flag bits of an imploded member (APPNOTE section 4.4.4, bits 1 and 2).
inline constexpr std::uint16_t kFlagEightKDictionary = 2;
inline constexpr std::uint16_t kFlagLiteralTree = 4;

// Low distance bits sent in the clear before the distance code (APPNOTE section 5.3): 7 with the
// 8 KiB dictionary, 6 with the 4 KiB one.
inline constexpr std::uint8_t kLowDistanceBits8K = 7;
inline constexpr std::uint8_t kLowDistanceBits4K = 6;

namespace detail {
constexpr std::array<std::uint16_t, 64> Progression(std::uint16_t first, std::uint16_t step) {
  std::array<std::uint16_t, 64> table{};
  for (std::uint16_t i = 0; i < 64; ++i) table[i] = static_cast<std::uint16_t>(first + step * i);
  return table;
}
}  // namespace detail

// Match lengths of the length tree's symbols (APPNOTE section 5.3): the minimum match length is 3
// when a literal tree is present and 2 when literals are plain bytes; symbol 63 is followed by
// an extra byte that is added to its length.
inline constexpr std::array<std::uint16_t, 64> MatchLengthBase3 = detail::Progression(3, 1);
inline constexpr std::array<std::uint16_t, 64> MatchLengthBase2 = detail::Progression(2, 1);
inline constexpr std::array<std::uint16_t, 64> MatchLengthExtra = [] {
  std::array<std::uint16_t, 64> table{};
  table[63] = 8;
  return table;
}();

// Distances of the distance tree's symbols (APPNOTE section 5.3): the symbol gives the upper six
// bits of distance - 1, above the 7 (8 KiB) or 6 (4 KiB) low bits sent in the clear.
inline constexpr std::array<std::uint16_t, 64> DistanceBase8K = detail::Progression(1, 128);
inline constexpr std::array<std::uint16_t, 64> DistanceBase4K = detail::Progression(1, 64);

// Reads one stored tree (APPNOTE section 5.3): a byte n, then n + 1 bytes, each a run of up to 16
// entries (high nibble + 1) of one code length (low nibble + 1). Returns 0 when exactly
// `expected` lengths were stored, 4 otherwise.
std::int32_t ReadCodeLengths(EngineState& engine, std::uint16_t (&Lengths)[256],
                             std::uint16_t expected);

}  // namespace unzip
