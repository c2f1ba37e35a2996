// Unshrink: decodes a shrunk member (compression method 1). Its output goes to the file
// through a 767-byte buffer of its own, not through the output window.
#include "unzip/Unshrink.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/HuffmanTables.h"
#include "unzip/InputOutput.h"

namespace unzip {

std::int32_t PrefixTable[kTableCodes];
std::uint8_t SuffixTable[kTableCodes];
std::uint8_t ReversalStack[kReversalStackSize];
std::uint8_t UnshrinkOutput[kUnshrinkOutputSize];
std::int32_t UnshrinkOutputCount = 0;
std::int32_t NextFreeCode = kFirstTableCode;
std::uint8_t CodeWidth = kFirstCodeWidth;

namespace {

inline std::int32_t& PrefixOf(std::int32_t code) {
  assert(code >= kFirstTableCode && code <= kLastTableCode);
  return PrefixTable[code - kFirstTableCode];
}

inline std::uint8_t& SuffixOf(std::int32_t code) {
  assert(code >= kFirstTableCode && code <= kLastTableCode);
  return SuffixTable[code - kFirstTableCode];
}

inline std::int32_t ReadCode() {
  RequireBits(CodeWidth);
  const std::int32_t code = static_cast<std::int32_t>(BitBuffer & BitMasks[CodeWidth]);
  DropBits(CodeWidth);
  return code;
}

}  // namespace

bool FlushUnshrunkBytes() {
  const std::uint32_t count = static_cast<std::uint32_t>(UnshrinkOutputCount);
  std::uint32_t put = 0;
  bool ok = true;
  if (count > 0) {
    const plat::ErrorCode error = OutputFile.Write(UnshrinkOutput, count, put);
    ok = error == plat::kOk && put == count;
    UpdateCrc(UnshrinkOutput, static_cast<std::uint16_t>(count));  // also after a failed write
  }
  if (ok && ReportCallback != nullptr) {
    ReportRecord.Status = rpBytesWritten;
    ReportCallback(static_cast<std::int32_t>(put), &ReportRecord);
  }
  return ok;
}

bool EmitUnshrunkByte(std::uint8_t b) {
  UnshrinkOutput[UnshrinkOutputCount++] = b;
  if (UnshrinkOutputCount < kUnshrinkOutputSize) return true;
  const bool ok = FlushUnshrunkBytes();
  UnshrinkOutputCount = 0;
  return ok;
}

void PruneLeafCodes() {
  const std::int32_t top = NextFreeCode - 1 < kLastTableCode ? NextFreeCode - 1 : kLastTableCode;
  // Mark every examined code, then unmark the prefixes of examined codes.
  for (std::int32_t k = kFirstTableCode; k <= top; ++k) PrefixOf(k) |= kPruneMark;
  for (std::int32_t k = kFirstTableCode; k <= top; ++k) {
    const std::int32_t prefix = PrefixOf(k) & ~kPruneMark;
    if (prefix >= kFirstTableCode) PrefixOf(prefix) &= ~kPruneMark;
  }
  // Codes still marked, and free codes (negative entries), join the free list in increasing
  // order ahead of the codes from the old head upward.
  std::int32_t lastFreed = 0;
  for (std::int32_t k = kFirstTableCode; k <= top; ++k) {
    if ((PrefixOf(k) & 0xC000) == 0) continue;
    if (lastFreed == 0) {
      NextFreeCode = k;
    } else {
      PrefixOf(lastFreed) = -k;
    }
    lastFreed = k;
  }
  if (lastFreed != 0) PrefixOf(lastFreed) = -(top + 1);
}

std::int32_t Unshrink() {
  // Without the compressed size there is no bit budget to stop on.
  if (CompressedSize == kSizeFollowsData) return zrUnsupportedMethod;

  InputPos = 0;
  InputLast = -1;
  BitBuffer = 0;
  BitCount = 0;
  for (std::int32_t k = kFirstTableCode; k <= kLastTableCode; ++k) PrefixOf(k) = -(k + 1);
  // A free code's suffix is read when such a code is decoded; clearing the table keeps that
  // output independent of earlier members.
  std::memset(SuffixTable, 0, sizeof SuffixTable);
  NextFreeCode = kFirstTableCode;
  UnshrinkOutputCount = 0;
  CodeWidth = kFirstCodeWidth;

  std::int32_t previous = ReadCode();
  std::uint8_t firstByte = static_cast<std::uint8_t>(previous);
  if (!EmitUnshrunkByte(firstByte)) return zrWriteError;
  // In 64 bits: eight times a compressed size above 256 MiB does not fit in 32.
  std::int64_t budget = static_cast<std::int64_t>(CompressedSize) * 8 - kFirstCodeWidth;

  while (!AbortRequested && budget >= CodeWidth) {
    const std::int32_t code = ReadCode();
    budget -= CodeWidth;

    if (code == kControlCode) {
      // The sub-code is read even when the budget no longer covers it.
      const std::int32_t subCode = ReadCode();
      budget -= CodeWidth;
      if (subCode == kWidenCode) {
        if (CodeWidth == kLastCodeWidth) return zrBadData;
        ++CodeWidth;
      } else if (subCode == kPartialClearCode) {
        PruneLeafCodes();
      } else {
        return zrBadData;
      }
      continue;
    }

    if (code < kControlCode) {
      firstByte = static_cast<std::uint8_t>(code);
      if (!EmitUnshrunkByte(firstByte)) return zrWriteError;
    } else {
      std::int32_t top = kReversalStackSize;
      std::int32_t walk = code;
      // A free code (normally the one this very step defines) stands for the previous
      // string followed by that string's first byte.
      if (PrefixOf(code) < 0) {
        ReversalStack[--top] = firstByte;
        walk = previous;
      }
      while (walk > kControlCode) {
        // A walk longer than any string the table can hold has met a prefix cycle.
        if (top == 0) return zrBadData;
        ReversalStack[--top] = SuffixOf(walk);
        walk = PrefixOf(walk);
      }
      firstByte = static_cast<std::uint8_t>(walk);
      if (!EmitUnshrunkByte(firstByte)) return zrWriteError;
      for (; top < kReversalStackSize; ++top) {
        if (!EmitUnshrunkByte(ReversalStack[top])) return zrWriteError;
      }
    }

    if (NextFreeCode <= kLastTableCode) {
      const std::int32_t defined = NextFreeCode;
      NextFreeCode = -PrefixOf(defined);
      assert(NextFreeCode > defined && "the free list runs in increasing order");
      PrefixOf(defined) = previous;
      SuffixOf(defined) = firstByte;
    }
    previous = code;
  }

  if (AbortRequested) return zrAborted;
  return FlushUnshrunkBytes() ? zrOk : zrWriteError;
}

}  // namespace unzip
