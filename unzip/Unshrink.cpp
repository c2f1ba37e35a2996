// Unshrink: decodes a shrunk member (compression method 1). Its output goes to the file
// through a 767-byte buffer of its own, not through the output window.
#include "unzip/Unshrink.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/InputOutput.h"

namespace unzip {

namespace {

inline std::int32_t& PrefixOf(UnshrinkWorkArea& area, std::int32_t code) {
  assert(code >= kFirstTableCode && code <= kLastTableCode);
  return area.PrefixTable[code - kFirstTableCode];
}

inline std::uint8_t& SuffixOf(UnshrinkWorkArea& area, std::int32_t code) {
  assert(code >= kFirstTableCode && code <= kLastTableCode);
  return area.SuffixTable[code - kFirstTableCode];
}

inline std::int32_t ReadCode(EngineState& engine, std::uint8_t width) {
  return static_cast<std::int32_t>(TakeBits(engine, width));
}

}  // namespace

bool FlushUnshrunkBytes(EngineState& engine) {
  const UnshrinkWorkArea& area = engine.Unshrinking;
  return WriteOutput(engine, area.UnshrinkOutput,
                     static_cast<std::uint32_t>(area.UnshrinkOutputCount));
}

bool EmitUnshrunkByte(EngineState& engine, std::uint8_t b) {
  UnshrinkWorkArea& area = engine.Unshrinking;
  area.UnshrinkOutput[area.UnshrinkOutputCount++] = b;
  if (area.UnshrinkOutputCount < kUnshrinkOutputSize) return true;
  const bool ok = FlushUnshrunkBytes(engine);
  area.UnshrinkOutputCount = 0;
  return ok;
}

void PruneLeafCodes(UnshrinkWorkArea& area) {
  const std::int32_t top =
      area.NextFreeCode - 1 < kLastTableCode ? area.NextFreeCode - 1 : kLastTableCode;
  // Mark every examined code, then unmark the prefixes of examined codes.
  for (std::int32_t k = kFirstTableCode; k <= top; ++k) PrefixOf(area, k) |= kPruneMark;
  for (std::int32_t k = kFirstTableCode; k <= top; ++k) {
    const std::int32_t prefix = PrefixOf(area, k) & ~kPruneMark;
    if (prefix >= kFirstTableCode) PrefixOf(area, prefix) &= ~kPruneMark;
  }
  // Codes still marked, and free codes (negative entries), join the free list in increasing
  // order ahead of the codes from the old head upward.
  std::int32_t lastFreed = 0;
  for (std::int32_t k = kFirstTableCode; k <= top; ++k) {
    if ((PrefixOf(area, k) & 0xC000) == 0) continue;
    if (lastFreed == 0) {
      area.NextFreeCode = k;
    } else {
      PrefixOf(area, lastFreed) = -k;
    }
    lastFreed = k;
  }
  if (lastFreed != 0) PrefixOf(area, lastFreed) = -(top + 1);
}

std::int32_t Unshrink(EngineState& engine) {
  // Without the compressed size there is no bit budget to stop on.
  const std::int64_t compressedSize = engine.Member.CompressedSize;
  if (compressedSize == kSizeFollowsData) return zrUnsupportedMethod;

  UnshrinkWorkArea& area = engine.Unshrinking;
  const bool& aborted = engine.Progress.AbortRequested;
  // Past the end of the archive the input layer serves its old bytes again: decoding them would
  // go on to the end of the bit budget, which a damaged size may put gigabytes away.
  const bool& exhausted = engine.Input.InputExhausted;
  EmptyInput(engine.Input);
  for (std::int32_t k = kFirstTableCode; k <= kLastTableCode; ++k) PrefixOf(area, k) = -(k + 1);
  // A free code's suffix is read when such a code is decoded; clearing the table keeps that
  // output independent of earlier members.
  std::memset(area.SuffixTable, 0, sizeof area.SuffixTable);
  area.NextFreeCode = kFirstTableCode;
  area.UnshrinkOutputCount = 0;
  area.CodeWidth = kFirstCodeWidth;

  std::int32_t previous = ReadCode(engine, area.CodeWidth);
  std::uint8_t firstByte = static_cast<std::uint8_t>(previous);
  if (!EmitUnshrunkByte(engine, firstByte)) return zrWriteError;
  // Eight times a compressed size above 256 MiB does not fit in 32 bits; one above 2^60 bytes,
  // which no archive holds, is taken as that.
  constexpr std::int64_t kLargestBudgetBytes = std::int64_t{1} << 60;
  std::int64_t budget = std::min(compressedSize, kLargestBudgetBytes) * 8 - kFirstCodeWidth;

  while (!aborted && !exhausted && budget >= area.CodeWidth) {
    const std::int32_t code = ReadCode(engine, area.CodeWidth);
    budget -= area.CodeWidth;

    if (code == kControlCode) {
      // The sub-code is read even when the budget no longer covers it.
      const std::int32_t subCode = ReadCode(engine, area.CodeWidth);
      budget -= area.CodeWidth;
      if (subCode == kWidenCode) {
        if (area.CodeWidth == kLastCodeWidth) return zrBadData;
        ++area.CodeWidth;
      } else if (subCode == kPartialClearCode) {
        PruneLeafCodes(area);
      } else {
        return zrBadData;
      }
      continue;
    }

    if (code < kControlCode) {
      firstByte = static_cast<std::uint8_t>(code);
      if (!EmitUnshrunkByte(engine, firstByte)) return zrWriteError;
    } else {
      std::int32_t top = kReversalStackSize;
      std::int32_t walk = code;
      // A free code (normally the one this very step defines) stands for the previous
      // string followed by that string's first byte.
      if (PrefixOf(area, code) < 0) {
        area.ReversalStack[--top] = firstByte;
        walk = previous;
      }
      while (walk > kControlCode) {
        // A walk longer than any string the table can hold has met a prefix cycle.
        if (top == 0) return zrBadData;
        area.ReversalStack[--top] = SuffixOf(area, walk);
        walk = PrefixOf(area, walk);
      }
      firstByte = static_cast<std::uint8_t>(walk);
      if (!EmitUnshrunkByte(engine, firstByte)) return zrWriteError;
      for (; top < kReversalStackSize; ++top) {
        if (!EmitUnshrunkByte(engine, area.ReversalStack[top])) return zrWriteError;
      }
    }

    if (area.NextFreeCode <= kLastTableCode) {
      const std::int32_t defined = area.NextFreeCode;
      area.NextFreeCode = -PrefixOf(area, defined);
      assert(area.NextFreeCode > defined && "the free list runs in increasing order");
      PrefixOf(area, defined) = previous;
      SuffixOf(area, defined) = firstByte;
    }
    previous = code;
  }

  if (aborted) return zrAborted;
  if (exhausted) return zrReadError;
  return FlushUnshrunkBytes(engine) ? zrOk : zrWriteError;
}

}  // namespace unzip
