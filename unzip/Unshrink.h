// Unshrink's code table and output buffer: the work area of a shrunk member (compression
// method 1, dynamic LZW with codes of 9 to 13 bits, ZIP application note section 5.1). It is
// part of the engine state, so it lives for the whole process; Unshrink sets it up anew for
// each member.
#pragma once

#include <cstdint>

namespace unzip {

// Codes 0..255 stand for their byte, 256 is the control code, 257..8192 are table codes.
inline constexpr std::int32_t kFirstTableCode = 257;
inline constexpr std::int32_t kLastTableCode = 8192;
inline constexpr std::int32_t kTableCodes = kLastTableCode - kFirstTableCode + 1;  // 7936
inline constexpr std::int32_t kControlCode = 256;
// Sub-codes that follow the control code.
inline constexpr std::int32_t kWidenCode = 1;
inline constexpr std::int32_t kPartialClearCode = 2;
inline constexpr std::uint8_t kFirstCodeWidth = 9;
inline constexpr std::uint8_t kLastCodeWidth = 13;
inline constexpr std::int32_t kReversalStackSize = 8193;
inline constexpr std::int32_t kUnshrinkOutputSize = 767;
// Marks a code during a partial clearing; defined codes' prefixes never reach bit 14.
inline constexpr std::int32_t kPruneMark = 0x8000;

struct EngineState;

// The work area of one shrunk member, part of the engine state.
struct UnshrinkWorkArea {
  // Index code - 257. A defined code holds its prefix code; a free code the negated number of
  // the next free code.
  std::int32_t PrefixTable[kTableCodes] = {};
  std::uint8_t SuffixTable[kTableCodes] = {};
  // One string's bytes, pushed from its end backwards starting at the top index.
  std::uint8_t ReversalStack[kReversalStackSize] = {};
  std::uint8_t UnshrinkOutput[kUnshrinkOutputSize] = {};
  std::int32_t UnshrinkOutputCount = 0;
  // Head of the free list; above kLastTableCode the table counts as full.
  std::int32_t NextFreeCode = kFirstTableCode;
  std::uint8_t CodeWidth = kFirstCodeWidth;
};

// Appends a byte to UnshrinkOutput, flushing it when full; false when that flush failed.
bool EmitUnshrunkByte(EngineState& engine, std::uint8_t b);
// Writes UnshrinkOutput[0..count) to the output file as WriteWindow writes the window; leaves
// the count alone.
bool FlushUnshrunkBytes(EngineState& engine);
// The partial clearing: codes below NextFreeCode that are no other code's prefix become free.
void PruneLeafCodes(UnshrinkWorkArea& area);

}  // namespace unzip
