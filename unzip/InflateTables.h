// Constant tables of the deflate format (RFC 1951) and of Deflate64, used by Inflate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "unzip/HuffmanTables.h"

namespace unzip {

// Root widths requested for the decoding tables of a dynamic block; the builder keeps each
// between the shortest and the longest code length of the block.
inline constexpr std::int32_t LiteralLookupBits = 9;
inline constexpr std::int32_t DistanceLookupBits = 6;
inline constexpr std::int32_t CodeLengthLookupBits = 7;
// Root widths for the fixed codes of RFC 1951, section 3.2.6.
inline constexpr std::int32_t FixedLiteralLookupBits = 7;
inline constexpr std::int32_t FixedDistanceLookupBits = 5;

// An extra-bit count that makes the table builder mark a code as invalid.
inline constexpr std::uint16_t InvalidCodeExtra = 99;

// Length codes 257..287: base lengths and extra-bit counts, RFC 1951 section 3.2.5. Codes 286
// and 287 take part in the fixed code but stand for no length: they decode as invalid codes.
inline constexpr std::uint16_t LengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                                 17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                                 99, 115, 131, 163, 195, 227, 258, 0,  0};
inline constexpr std::uint16_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
static_assert(LengthExtra[29] == InvalidCodeExtra && LengthExtra[30] == InvalidCodeExtra);

// Distance codes 0..29: base distances and extra-bit counts, RFC 1951 section 3.2.5.
inline constexpr std::uint16_t DistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::uint16_t DistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A dynamic block may declare 32 distance codes (HDIST 31), but RFC 1951 gives codes 30 and 31
// no distance. The builder reads one table entry per declared code, so dynamic blocks build
// from these 32-entry copies, in which codes 30 and 31 decode as invalid codes.
namespace detail {
constexpr std::array<std::uint16_t, 32> WithTwoMoreCodes(const std::uint16_t (&table)[30],
                                                         std::uint16_t code30,
                                                         std::uint16_t code31) {
  std::array<std::uint16_t, 32> all{};
  for (std::size_t i = 0; i < 30; ++i) all[i] = table[i];
  all[30] = code30;
  all[31] = code31;
  return all;
}
}  // namespace detail
inline constexpr std::array<std::uint16_t, 32> DynamicDistanceBase =
    detail::WithTwoMoreCodes(DistanceBase, 0, 0);
inline constexpr std::array<std::uint16_t, 32> DynamicDistanceExtra =
    detail::WithTwoMoreCodes(DistanceExtra, InvalidCodeExtra, InvalidCodeExtra);

// Deflate64 (ZIP method 9, "enhanced deflating"; the ZIP application note names the method,
// PKWARE never published its format, which is known from the implementations of it): deflate
// with a window of 64 KiB, length code 285 standing for lengths 3 to 65538 (base 3, 16 extra
// bits) instead of 258, and distance codes 30 and 31 standing for distances 32769 to 49152 and
// 49153 to 65536 (14 extra bits each). The fixed distance code gives all 32 codes 5 bits.
//
// 16 extra bits are more than a table entry holds: code 285's entry is marked as the end code's
// is, with its base length as its value, which tells it from the end code (kEndCodeValue); the
// decoding loops read its extra bits themselves.
inline constexpr std::uint16_t kEndCodeValue = 256;
inline constexpr std::uint16_t kLongLengthBase = 3;
inline constexpr std::uint32_t kLongLengthExtraBits = 16;
inline constexpr std::uint8_t kLongLengthMark = OpEndOfBlock;  // in the extra-bit table
namespace detail {
constexpr std::array<std::uint16_t, 31> WithCode285(const std::uint16_t (&table)[31],
                                                    std::uint16_t value) {
  std::array<std::uint16_t, 31> all{};
  for (std::size_t i = 0; i < 31; ++i) all[i] = table[i];
  all[285 - 257] = value;
  return all;
}
}  // namespace detail
inline constexpr std::array<std::uint16_t, 31> Deflate64LengthBase =
    detail::WithCode285(LengthBase, kLongLengthBase);
inline constexpr std::array<std::uint16_t, 31> Deflate64LengthExtra =
    detail::WithCode285(LengthExtra, kLongLengthMark);
inline constexpr std::array<std::uint16_t, 32> Deflate64DistanceBase =
    detail::WithTwoMoreCodes(DistanceBase, 32769, 49153);
inline constexpr std::array<std::uint16_t, 32> Deflate64DistanceExtra =
    detail::WithTwoMoreCodes(DistanceExtra, 14, 14);
inline constexpr std::uint32_t kDeflateWindowSize = 32768;
inline constexpr std::uint32_t kDeflate64WindowSize = 65536;

// Order in which a dynamic block header gives the code length code lengths, RFC 1951
// section 3.2.7.
inline constexpr std::uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

// The code length code's symbols above the lengths 0..15, RFC 1951 section 3.2.7: repeat the
// previous length 3..6 times (2 extra bits), a run of 3..10 zeros (3 extra bits), a run of
// 11..138 zeros (7 extra bits).
inline constexpr std::uint16_t kRepeatPrevious = 16;
inline constexpr std::uint16_t kRepeatZeroShort = 17;
inline constexpr std::uint16_t kRepeatZeroLong = 18;

// The fixed codes' lengths, RFC 1951 section 3.2.6: literal/length values 0..143 take 8 bits,
// 144..255 take 9, 256..279 take 7, 280..287 take 8; the 30 distance codes take 5 bits.
constexpr std::uint16_t FixedLiteralLength(int value) {
  return value < 144 ? 8 : value < 256 ? 9 : value < 280 ? 7 : 8;
}
inline constexpr std::uint16_t kFixedDistanceLength = 5;

// The counts behind the tables' sizes: 256 literals, the end code and 29 length codes make 286
// literal/length values, and two more take part in the fixed code; 30 distance codes.
static_assert(256 + 1 + 29 + 2 == 288 && std::size(LengthBase) == 288 - 257);
static_assert(std::size(DistanceBase) == 30 && std::size(CodeLengthOrder) == 19);
// Deflate64's longest length and farthest distance: code 285 and code 31 with all extra bits set.
static_assert(kLongLengthBase + (1u << kLongLengthExtraBits) - 1 == 65538);
static_assert(Deflate64DistanceBase[31] + (1u << Deflate64DistanceExtra[31]) - 1 == 65536 &&
              Deflate64DistanceBase[30] + (1u << Deflate64DistanceExtra[30]) == 49153);

// What tells the two formats apart, for the code they share.
enum class InflateFormat { Deflate, Deflate64 };

template <InflateFormat kFormat>
struct FormatTables;

template <>
struct FormatTables<InflateFormat::Deflate> {
  static constexpr std::uint32_t kWindowSize = kDeflateWindowSize;
  static constexpr bool kLongLengths = false;
  static constexpr std::uint16_t kFixedDistanceCodes = 30;
  static constexpr const std::uint16_t* kLengthBase = LengthBase;
  static constexpr const std::uint16_t* kLengthExtra = LengthExtra;
  static constexpr const std::uint16_t* kDistanceBase = DynamicDistanceBase.data();
  static constexpr const std::uint16_t* kDistanceExtra = DynamicDistanceExtra.data();
};

template <>
struct FormatTables<InflateFormat::Deflate64> {
  static constexpr std::uint32_t kWindowSize = kDeflate64WindowSize;
  static constexpr bool kLongLengths = true;
  static constexpr std::uint16_t kFixedDistanceCodes = 32;
  static constexpr const std::uint16_t* kLengthBase = Deflate64LengthBase.data();
  static constexpr const std::uint16_t* kLengthExtra = Deflate64LengthExtra.data();
  static constexpr const std::uint16_t* kDistanceBase = Deflate64DistanceBase.data();
  static constexpr const std::uint16_t* kDistanceExtra = Deflate64DistanceExtra.data();
};

}  // namespace unzip
