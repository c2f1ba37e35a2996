// Inflate: decodes a deflated member (compression method 8), a raw RFC 1951 stream, into the
// output window, writing the window out whenever it is full and once at the end.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/HuffmanTables.h"
#include "unzip/InflateTables.h"
#include "unzip/InputOutput.h"

namespace unzip {

// Bytes held in OutputWindow, and the next position written.
std::uint16_t WindowPos = 0;

namespace {

// A dynamic block holds up to 288 literal/length and 32 distance code lengths.
constexpr int kMaxBlockLengths = 320;
constexpr std::uint32_t kWindowMask = kOutputWindowSize - 1;

// The bit input of the engine state mirrored in locals for the symbol loop, so that the
// compiler can keep it in registers. Bytes are loaded exactly as RequireBits loads them, one
// at a time and only when needed, so that the engine state is the same after Store() and the
// bits after the final block stay readable by the caller.
struct LocalBits {
  std::uint32_t buffer;
  std::uint32_t count;
  std::int32_t pos;

  void Load() {
    buffer = BitBuffer;
    count = BitCount;
    pos = InputPos;
  }
  void Store() const {
    BitBuffer = buffer;
    BitCount = static_cast<std::uint8_t>(count);
    InputPos = pos;
  }
  void Require(std::uint32_t n) {
    while (count < n) {
      if (pos > InputLast) {
        InputPos = pos;
        RefillInput();
        pos = InputPos;
      }
      buffer |= static_cast<std::uint32_t>(InputBuffer[pos++]) << count;
      count += 8;
    }
  }
  void Drop(std::uint32_t n) {
    buffer >>= n;
    count -= n;
  }
};

// Walks a table chain from its root to the entry of the next code and drops the code's bits.
// Returns nullptr for an invalid code.
inline const DecodeEntry* WalkTable(const DecodeEntry* root, std::uint32_t rootBits,
                                    LocalBits& in) {
  in.Require(rootBits);
  const DecodeEntry* entry = root + (in.buffer & BitMasks[rootBits]);
  while (entry->Op > OpLiteral) {
    if (entry->Op == OpInvalid) return nullptr;
    in.Drop(entry->Bits);
    const std::uint32_t width = entry->Op - 16u;
    in.Require(width);
    entry = entry->SubTable + (in.buffer & BitMasks[width]);
  }
  in.Drop(entry->Bits);
  return entry;
}

std::int32_t StopReason() {
  return AbortRequested ? zrAborted : zrReadError;
}

}  // namespace

std::int32_t DecodeSymbols(DecodeTable LiteralTable, DecodeTable DistanceTable,
                           std::int32_t LiteralBits, std::int32_t DistanceBits) {
  std::uint8_t* const window = OutputWindow;
  std::uint32_t pos = WindowPos;
  LocalBits in;
  in.Load();
  std::int32_t result;

  for (;;) {
    if (AbortRequested || InputExhausted) {
      result = StopReason();
      break;
    }
    // An empty code has no table: any code read from it is invalid.
    if (LiteralTable == nullptr) {
      result = zrBadData;
      break;
    }
    const DecodeEntry* code = WalkTable(LiteralTable, static_cast<std::uint32_t>(LiteralBits), in);
    if (code == nullptr) {
      result = zrBadData;
      break;
    }
    if (code->Op == OpLiteral) {
      window[pos++] = static_cast<std::uint8_t>(code->Value);
      if (pos == kOutputWindowSize) {
        WindowPos = static_cast<std::uint16_t>(pos);
        if (!WriteWindow(kOutputWindowSize)) {
          result = zrWriteError;
          break;
        }
        pos = 0;
      }
      continue;
    }
    if (code->Op == OpEndOfBlock) {
      result = zrOk;
      break;
    }

    in.Require(code->Op);
    std::uint32_t length = code->Value + (in.buffer & BitMasks[code->Op]);
    in.Drop(code->Op);

    if (DistanceTable == nullptr) {
      result = zrBadData;
      break;
    }
    const DecodeEntry* dist =
        WalkTable(DistanceTable, static_cast<std::uint32_t>(DistanceBits), in);
    if (dist == nullptr) {
      result = zrBadData;
      break;
    }
    in.Require(dist->Op);
    // Positions are taken modulo the window size: the window is circular, and a distance
    // reaching before the member's first byte finds the window's initial zeros.
    std::uint32_t source =
        static_cast<std::uint16_t>(pos - dist->Value - (in.buffer & BitMasks[dist->Op]));
    in.Drop(dist->Op);

    bool writeFailed = false;
    while (length > 0) {
      source &= kWindowMask;
      std::uint32_t chunk = kOutputWindowSize - (source > pos ? source : pos);
      if (chunk > length) chunk = length;
      length -= chunk;
      if (static_cast<std::int32_t>(pos) - static_cast<std::int32_t>(source) >=
          static_cast<std::int32_t>(chunk)) {
        std::memcpy(window + pos, window + source, chunk);
      } else {
        // Front to back, so that a source overlapping the destination repeats its pattern.
        std::uint8_t* to = window + pos;
        const std::uint8_t* from = window + source;
        for (std::uint32_t i = 0; i < chunk; ++i) to[i] = from[i];
      }
      pos += chunk;
      source += chunk;
      if (pos == kOutputWindowSize) {
        WindowPos = static_cast<std::uint16_t>(pos);
        if (!WriteWindow(kOutputWindowSize)) {
          writeFailed = true;
          break;
        }
        pos = 0;
      }
    }
    if (writeFailed) {
      result = zrWriteError;
      break;
    }
  }

  in.Store();
  WindowPos = static_cast<std::uint16_t>(pos);
  return result;
}

std::int32_t DecodeStoredBlock() {
  DropBits(BitCount & 7);
  RequireBits(16);
  std::uint32_t remaining = BitBuffer & 0xFFFF;
  DropBits(16);
  RequireBits(16);
  if ((~BitBuffer & 0xFFFF) != remaining) return zrBadData;
  DropBits(16);

  while (remaining > 0 && !AbortRequested && !InputExhausted) {
    // The bit buffer holds whole bytes here. With none held, the bytes still in the input
    // buffer are copied in one move; no refill happens meanwhile, so the flags cannot change.
    if (BitCount == 0 && InputPos <= InputLast) {
      std::uint32_t run = static_cast<std::uint32_t>(InputLast - InputPos + 1);
      if (run > remaining) run = remaining;
      const std::uint32_t room = kOutputWindowSize - WindowPos;
      if (run > room) run = room;
      std::memcpy(OutputWindow + WindowPos, InputBuffer + InputPos, run);
      InputPos += static_cast<std::int32_t>(run);
      WindowPos = static_cast<std::uint16_t>(WindowPos + run);
      remaining -= run;
    } else {
      remaining -= 1;
      RequireBits(8);
      OutputWindow[WindowPos] = static_cast<std::uint8_t>(BitBuffer & 0xFF);
      WindowPos = static_cast<std::uint16_t>(WindowPos + 1);
      DropBits(8);
    }
    if (WindowPos == kOutputWindowSize) {
      if (!WriteWindow(kOutputWindowSize)) return zrWriteError;
      WindowPos = 0;
    }
  }
  // A flag set while the last byte was read still fails the block.
  if (AbortRequested) return zrAborted;
  if (InputExhausted) return zrReadError;
  return zrOk;
}

std::int32_t DecodeFixedBlock() {
  // The fixed code lengths of RFC 1951, section 3.2.6.
  std::uint16_t BlockLengths[288];
  for (int i = 0; i < 144; ++i) BlockLengths[i] = 8;
  for (int i = 144; i < 256; ++i) BlockLengths[i] = 9;
  for (int i = 256; i < 280; ++i) BlockLengths[i] = 7;
  for (int i = 280; i < 288; ++i) BlockLengths[i] = 8;

  DecodeTable LiteralTable = nullptr;
  std::int32_t LiteralBits = FixedLiteralLookupBits;
  std::int32_t r =
      BuildDecodeTable(BlockLengths, 288, 257, LengthBase, LengthExtra, LiteralTable, LiteralBits);
  assert(r != 1 && r != 2);  // the fixed literal/length code is complete
  if (r != 0) return r;

  for (int i = 0; i < 30; ++i) BlockLengths[i] = 5;
  DecodeTable DistanceTable = nullptr;
  std::int32_t DistanceBits = FixedDistanceLookupBits;
  // 30 codes of 5 bits leave two codes without a value (result 1); they decode as invalid.
  r = BuildDecodeTable(BlockLengths, 30, 0, DistanceBase, DistanceExtra, DistanceTable,
                       DistanceBits);
  if (r > 1) {
    FreeDecodeTable(LiteralTable);
    return zrBadData;
  }

  r = DecodeSymbols(LiteralTable, DistanceTable, LiteralBits, DistanceBits);
  FreeDecodeTable(LiteralTable);
  FreeDecodeTable(DistanceTable);
  return r;
}

namespace {

// Reads the code lengths of a dynamic block (RFC 1951, section 3.2.7) into BlockLengths
// through the code length code. Returns 0, 1 for a repeat or zero run of codes 16 or 17 past
// the declared count, or zrBadData.
std::int32_t ReadCodeLengths(std::uint16_t* BlockLengths, std::uint32_t count,
                             DecodeTable CodeTable, std::int32_t CodeBits) {
  // An empty code length code cannot give the lengths that every block declares.
  if (CodeTable == nullptr) return zrBadData;
  const std::uint16_t mask = BitMasks[CodeBits];
  std::uint32_t i = 0;
  std::uint16_t previous = 0;
  while (i < count) {
    RequireBits(static_cast<std::uint8_t>(CodeBits));
    // One level deep (code length codes are at most 7 bits long); the entry's Op is not
    // looked at, as an unused one-bit code carries the value of the used one.
    const DecodeEntry& entry = CodeTable[BitBuffer & mask];
    DropBits(entry.Bits);
    const std::uint16_t symbol = entry.Value;
    if (symbol < 16) {
      BlockLengths[i++] = symbol;
      previous = symbol;
      continue;
    }
    std::uint32_t run;
    std::uint16_t length = 0;
    if (symbol == 16) {
      RequireBits(2);
      run = (BitBuffer & 3) + 3;
      DropBits(2);
      if (i + run > count) return 1;
      length = previous;
    } else if (symbol == 17) {
      RequireBits(3);
      run = (BitBuffer & 7) + 3;
      DropBits(3);
      if (i + run > count) return 1;
    } else {
      RequireBits(7);
      run = (BitBuffer & 127) + 11;
      DropBits(7);
      if (i + run > count) return zrBadData;
    }
    for (std::uint32_t k = 0; k < run; ++k) BlockLengths[i++] = length;
    previous = length;
  }
  return zrOk;
}

}  // namespace

std::int32_t DecodeDynamicBlock() {
  RequireBits(5);
  const std::uint32_t LiteralCount = (BitBuffer & 31) + 257;
  DropBits(5);
  RequireBits(5);
  const std::uint32_t DistanceCount = (BitBuffer & 31) + 1;
  DropBits(5);
  RequireBits(4);
  const std::uint32_t CodeLengthCount = (BitBuffer & 15) + 4;
  DropBits(4);

  std::uint16_t BlockLengths[kMaxBlockLengths] = {};
  for (std::uint32_t j = 0; j < CodeLengthCount; ++j) {
    RequireBits(3);
    BlockLengths[CodeLengthOrder[j]] = static_cast<std::uint16_t>(BitBuffer & 7);
    DropBits(3);
  }

  DecodeTable CodeTable = nullptr;
  std::int32_t CodeBits = CodeLengthLookupBits;
  std::int32_t r = BuildDecodeTable(BlockLengths, 19, 19, nullptr, nullptr, CodeTable, CodeBits);
  if (r != 0) {
    if (r == 1) FreeDecodeTable(CodeTable);
    return zrBadData;
  }
  r = ReadCodeLengths(BlockLengths, LiteralCount + DistanceCount, CodeTable, CodeBits);
  FreeDecodeTable(CodeTable);
  if (r != 0) return r;

  DecodeTable LiteralTable = nullptr;
  std::int32_t LiteralBits = LiteralLookupBits;
  r = BuildDecodeTable(BlockLengths, static_cast<std::uint16_t>(LiteralCount), 257, LengthBase,
                       LengthExtra, LiteralTable, LiteralBits);
  if (r != 0) {
    if (r == 1) FreeDecodeTable(LiteralTable);
    return zrBadData;
  }

  DecodeTable DistanceTable = nullptr;
  std::int32_t DistanceBits = DistanceLookupBits;
  // An incomplete distance code (result 1) is allowed, e.g. a single one-bit code.
  r = BuildDecodeTable(BlockLengths + LiteralCount, static_cast<std::uint16_t>(DistanceCount), 0,
                       DynamicDistanceBase.data(), DynamicDistanceExtra.data(), DistanceTable,
                       DistanceBits);
  if (r > 1) {
    FreeDecodeTable(LiteralTable);
    return zrBadData;
  }

  r = DecodeSymbols(LiteralTable, DistanceTable, LiteralBits, DistanceBits);
  FreeDecodeTable(LiteralTable);
  FreeDecodeTable(DistanceTable);
  return r;
}

std::int32_t DecodeBlock(std::int32_t& Last) {
  RequireBits(1);
  Last = static_cast<std::int32_t>(BitBuffer & 1);
  DropBits(1);
  RequireBits(2);
  const std::uint32_t type = BitBuffer & 3;
  DropBits(2);
  switch (type) {
    case 0:
      return DecodeStoredBlock();
    case 1:
      return DecodeFixedBlock();
    case 2:
      return DecodeDynamicBlock();
    default:
      return zrBadData;
  }
}

std::int32_t Inflate() {
  InputPos = 0;
  InputLast = -1;
  WindowPos = 0;
  BitCount = 0;
  BitBuffer = 0;
  for (;;) {
    std::int32_t Last = 0;
    const std::int32_t r = DecodeBlock(Last);
    if (r != 0) return r;
    if (Last != 0) break;
  }
  // The bits after the final block's end code stay in BitBuffer for the caller.
  return WriteWindow(WindowPos) ? zrOk : zrWriteError;
}

}  // namespace unzip
