// Inflate: decodes a deflated member (compression method 8), a raw RFC 1951 stream, into the
// output window, writing the window out whenever it is full and once at the end.
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/HuffmanTables.h"
#include "unzip/InflateTables.h"
#include "unzip/InputOutput.h"

namespace unzip {

namespace {

// A dynamic block holds up to 288 literal/length and 32 distance code lengths.
constexpr int kMaxBlockLengths = 320;
constexpr std::uint32_t kWindowMask = kOutputWindowSize - 1;

// A literal/length code with its extra bits and a distance code with its extra bits take at
// most 15 + 5 + 15 + 13 bits, fewer than 10 bytes' worth beyond the bits already held, and a
// word-wide load reads 8 bytes from where it starts. With more unread bytes than this in the
// input buffer, a whole code is decoded without reaching the buffer's end.
constexpr std::int32_t kFastPathMargin = 24;

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The bit input of the engine state mirrored in locals for the symbol loop, so that the
// compiler can keep it in registers.
//
// `count` and `pos` move exactly as RequireBits and DropBits move BitCount and InputPos: a
// request loads the fewest whole bytes that satisfy it, and the input buffer is refilled at
// the same moments. So messages are pumped, progress is reported and the flags change at the
// same codes, and the caller finds the same bits after the final block. The wide buffer may
// hold, above `count`, bits of bytes not yet counted as loaded: they are always the stream's
// own next bits (taken from the input buffer at their places), so loading those bytes again
// changes nothing, and Store() leaves them out.
//
// The input buffer is reached through `engine` rather than through a pointer of its own, which
// would take one more register in the symbol loop.
struct BitInput {
  EngineState& engine;
  std::uint64_t buffer = engine.Input.BitBuffer;
  std::uint32_t count = engine.Input.BitCount;
  std::int32_t pos = engine.Input.InputPos;
  std::int32_t last = engine.Input.InputLast;

  void Store() const {
    InputState& in = engine.Input;
    in.BitBuffer = static_cast<std::uint32_t>(buffer & ((std::uint64_t{1} << count) - 1));
    in.BitCount = static_cast<std::uint8_t>(count);
    in.InputPos = pos;
  }

  // True when the next code can be decoded without reaching the end of the input buffer.
  bool Roomy() const { return last - pos >= kFastPathMargin; }

  // Byte by byte, refilling the input buffer when it is used up, as RequireBits does.
  void RequireRefilling(std::uint32_t n) {
    while (count < n) {
      if (pos > last) {
        engine.Input.InputPos = pos;
        RefillInput(engine);
        pos = engine.Input.InputPos;
        last = engine.Input.InputLast;
      }
      buffer |= static_cast<std::uint64_t>(engine.Input.InputBuffer[pos++]) << count;
      count += 8;
    }
  }
  // The same outcome while at least 8 unread bytes remain: one word-wide load.
  void RequireInBuffer(std::uint32_t n) {
    if (count >= n) return;
    assert(last - pos >= 7);
    buffer |= LoadLittleEndian64(engine.Input.InputBuffer + pos) << count;
    const std::uint32_t bytes = (n - count + 7) >> 3;
    pos += static_cast<std::int32_t>(bytes);
    count += bytes << 3;
  }
  template <bool kInBuffer>
  void Require(std::uint32_t n) {
    if constexpr (kInBuffer) {
      RequireInBuffer(n);
    } else {
      RequireRefilling(n);
    }
  }
  std::uint32_t Peek(std::uint32_t n) const {
    return static_cast<std::uint32_t>(buffer) & BitMasks[n];
  }
  void Drop(std::uint32_t n) {
    assert(n <= count);
    buffer >>= n;
    count -= n;
  }
};

// Walks a table chain from its root to the entry of the next code and drops the code's bits
// (the walk of the decoding tables: links lead to the next level, OpInvalid ends the walk).
// Returns nullptr for an invalid code.
template <bool kInBuffer>
inline const DecodeEntry* WalkTable(const DecodeEntry* root, std::uint32_t rootBits, BitInput& in) {
  in.Require<kInBuffer>(rootBits);
  const DecodeEntry* entry = root + in.Peek(rootBits);
  while (entry->Op > OpLiteral) {
    if (entry->Op == OpInvalid) return nullptr;
    in.Drop(entry->Bits);
    const std::uint32_t width = entry->Op - 16u;
    in.Require<kInBuffer>(width);
    entry = entry->SubTable + in.Peek(width);
  }
  in.Drop(entry->Bits);
  return entry;
}

// Copies one chunk of a back-reference inside the window with the result of a front-to-back
// byte copy: `gap` is the destination's position less the source's.
inline void CopyChunk(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n,
                      std::int32_t gap) {
  std::uint32_t i = 0;
  if (gap >= 8) {
    // The source starts at least 8 bytes before the destination: each piece of up to 8 bytes
    // reads only bytes that are already final and does not overlap its own destination. The
    // last piece may overlap the one before it in the destination, never beyond the chunk.
    for (; i + 8 <= n; i += 8) std::memcpy(to + i, from + i, 8);
    const std::uint32_t rest = n - i;
    if (rest >= 4) {
      std::memcpy(to + i, from + i, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (rest >= 2) {
      std::memcpy(to + i, from + i, 2);
      std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (rest == 1) {
      to[i] = from[i];
    }
    return;
  }
  if (gap < 0) {
    // A source ahead of the destination, which a forward copy reads before it overwrites it.
    std::memmove(to, from, n);
    return;
  }
  if (gap == 0) return;  // the source is the destination (distance 32768): nothing changes
  if (gap == 1) {
    std::memset(to, from[0], n);
    return;
  }
  // A short pattern repeats byte by byte.
  for (; i < n; ++i) to[i] = from[i];
}

std::int32_t StopReason(const EngineState& engine) {
  return engine.Progress.AbortRequested ? zrAborted : zrReadError;
}

// Decodes the codes of one block into the window. Keeps the window position and the bit input
// in locals between codes.
class SymbolDecoder {
 public:
  static constexpr std::int32_t kGoOn = 1;

  SymbolDecoder(EngineState& engine, const DecodeEntry* literals, const DecodeEntry* distances,
                std::int32_t literalBits, std::int32_t distanceBits)
      : engine_(engine),
        literals_(literals),
        distances_(distances),
        literalBits_(static_cast<std::uint32_t>(literalBits)),
        distanceBits_(static_cast<std::uint32_t>(distanceBits)),
        window_(engine.Output.OutputWindow),
        pos_(engine.Output.WindowPos),
        in_{engine} {}

  std::int32_t Run() {
    // An empty literal/length code has no table: whatever code comes is invalid.
    std::int32_t status = kGoOn;
    while (status == kGoOn) {
      if (engine_.Progress.AbortRequested || engine_.Input.InputExhausted) {
        status = StopReason(engine_);
      } else if (literals_ == nullptr) {
        status = zrBadData;
      } else {
        status = in_.Roomy() ? DecodeOne<true>() : DecodeOne<false>();
      }
    }
    in_.Store();
    engine_.Output.WindowPos = static_cast<std::uint16_t>(pos_);
    return status;
  }

 private:
  // One literal/length code and, for a length, its distance and copy.
  template <bool kInBuffer>
  std::int32_t DecodeOne() {
    const DecodeEntry* code = WalkTable<kInBuffer>(literals_, literalBits_, in_);
    if (code == nullptr) return zrBadData;
    if (code->Op == OpLiteral) {
      window_[pos_++] = static_cast<std::uint8_t>(code->Value);
      return pos_ == kOutputWindowSize ? FlushWindow() : kGoOn;
    }
    if (code->Op == OpEndOfBlock) return zrOk;

    in_.Require<kInBuffer>(code->Op);
    std::uint32_t length = code->Value + in_.Peek(code->Op);
    in_.Drop(code->Op);

    // An empty distance code has no table either.
    if (distances_ == nullptr) return zrBadData;
    const DecodeEntry* distance = WalkTable<kInBuffer>(distances_, distanceBits_, in_);
    if (distance == nullptr) return zrBadData;
    in_.Require<kInBuffer>(distance->Op);
    // Positions in the circular window, in 16 bits: a distance reaching before the member's
    // first byte finds the window's initial zeros.
    std::uint32_t source =
        static_cast<std::uint16_t>(pos_ - distance->Value - in_.Peek(distance->Op));
    in_.Drop(distance->Op);

    // In chunks that end at the window's end on either side.
    while (length > 0) {
      source &= kWindowMask;
      std::uint32_t chunk = kOutputWindowSize - (source > pos_ ? source : pos_);
      if (chunk > length) chunk = length;
      length -= chunk;
      CopyChunk(window_ + pos_, window_ + source, chunk,
                static_cast<std::int32_t>(pos_) - static_cast<std::int32_t>(source));
      pos_ += chunk;
      source += chunk;
      if (pos_ == kOutputWindowSize && FlushWindow() != kGoOn) return zrWriteError;
    }
    return kGoOn;
  }

  std::int32_t FlushWindow() {
    engine_.Output.WindowPos = static_cast<std::uint16_t>(pos_);
    if (!WriteWindow(engine_, kOutputWindowSize)) return zrWriteError;
    pos_ = 0;
    return kGoOn;
  }

  EngineState& engine_;
  const DecodeEntry* const literals_;
  const DecodeEntry* const distances_;
  const std::uint32_t literalBits_;
  const std::uint32_t distanceBits_;
  std::uint8_t* const window_;
  std::uint32_t pos_;
  BitInput in_;
};

}  // namespace

std::int32_t DecodeSymbols(EngineState& engine, const DecodeEntry* LiteralTable,
                           const DecodeEntry* DistanceTable, std::int32_t LiteralBits,
                           std::int32_t DistanceBits) {
  return SymbolDecoder(engine, LiteralTable, DistanceTable, LiteralBits, DistanceBits).Run();
}

std::int32_t DecodeStoredBlock(EngineState& engine) {
  InputState& in = engine.Input;
  OutputState& out = engine.Output;
  DropBits(in, in.BitCount & 7);
  std::uint32_t remaining = TakeBits(engine, 16);
  RequireBits(engine, 16);
  if ((~in.BitBuffer & 0xFFFF) != remaining) return zrBadData;
  DropBits(in, 16);

  while (remaining > 0 && !engine.Progress.AbortRequested && !in.InputExhausted) {
    // The bit buffer holds whole bytes here. With none held, the bytes still in the input
    // buffer are copied in one move; no refill happens meanwhile, so the flags cannot change.
    if (in.BitCount == 0 && in.InputPos <= in.InputLast) {
      std::uint32_t run = static_cast<std::uint32_t>(in.InputLast - in.InputPos + 1);
      if (run > remaining) run = remaining;
      const std::uint32_t room = kOutputWindowSize - out.WindowPos;
      if (run > room) run = room;
      std::memcpy(out.OutputWindow + out.WindowPos, in.InputBuffer + in.InputPos, run);
      in.InputPos += static_cast<std::int32_t>(run);
      out.WindowPos = static_cast<std::uint16_t>(out.WindowPos + run);
      remaining -= run;
    } else {
      remaining -= 1;
      out.OutputWindow[out.WindowPos] = static_cast<std::uint8_t>(TakeBits(engine, 8));
      out.WindowPos = static_cast<std::uint16_t>(out.WindowPos + 1);
    }
    if (out.WindowPos == kOutputWindowSize) {
      if (!WriteWindow(engine, kOutputWindowSize)) return zrWriteError;
      out.WindowPos = 0;
    }
  }
  // A flag set while the last byte was read still fails the block.
  if (engine.Progress.AbortRequested) return zrAborted;
  if (in.InputExhausted) return zrReadError;
  return zrOk;
}

std::int32_t DecodeFixedBlock(EngineState& engine) {
  // The fixed code lengths of RFC 1951, section 3.2.6.
  std::uint16_t BlockLengths[288];
  for (int i = 0; i < 144; ++i) BlockLengths[i] = 8;
  for (int i = 144; i < 256; ++i) BlockLengths[i] = 9;
  for (int i = 256; i < 280; ++i) BlockLengths[i] = 7;
  for (int i = 280; i < 288; ++i) BlockLengths[i] = 8;

  OwnedDecodeTable LiteralTable;
  std::int32_t LiteralBits = FixedLiteralLookupBits;
  const TableBuild literals =
      BuildDecodeTable(BlockLengths, 288, 257, LengthBase, LengthExtra, LiteralTable, LiteralBits);
  assert(literals != TableBuild::Incomplete && literals != TableBuild::BadLengths &&
         "the fixed literal/length code is complete");
  // Running out of memory for it is passed on as Inflate's result 3.
  if (literals != TableBuild::Complete) return static_cast<std::int32_t>(literals);

  for (int i = 0; i < 30; ++i) BlockLengths[i] = 5;
  OwnedDecodeTable DistanceTable;
  std::int32_t DistanceBits = FixedDistanceLookupBits;
  // 30 codes of 5 bits leave two codes without a value (Incomplete); they decode as invalid.
  if (!HasTables(BuildDecodeTable(BlockLengths, 30, 0, DistanceBase, DistanceExtra, DistanceTable,
                                  DistanceBits))) {
    return zrBadData;
  }
  return DecodeSymbols(engine, LiteralTable.Root(), DistanceTable.Root(), LiteralBits,
                       DistanceBits);
}

namespace {

// A repeat or zero run of codes 16 or 17 past the declared count, passed on as Inflate's
// result 1.
constexpr std::int32_t kRunPastCount = 1;

// Reads the code lengths of a dynamic block (RFC 1951, section 3.2.7) into BlockLengths
// through the code length code. Returns zrOk, kRunPastCount or zrBadData.
std::int32_t ReadCodeLengths(EngineState& engine, std::uint16_t* BlockLengths, std::uint32_t count,
                             const DecodeEntry* CodeTable, std::int32_t CodeBits) {
  // An empty code length code cannot give the lengths that every block declares.
  if (CodeTable == nullptr) return zrBadData;
  InputState& in = engine.Input;
  const std::uint16_t mask = BitMasks[CodeBits];
  std::uint32_t i = 0;
  std::uint16_t previous = 0;
  while (i < count) {
    RequireBits(engine, static_cast<std::uint8_t>(CodeBits));
    // One level deep (code length codes are at most 7 bits long); the entry's Op is not
    // looked at, as an unused one-bit code carries the value of the used one.
    const DecodeEntry& entry = CodeTable[in.BitBuffer & mask];
    DropBits(in, entry.Bits);
    const std::uint16_t symbol = entry.Value;
    if (symbol < 16) {
      BlockLengths[i++] = symbol;
      previous = symbol;
      continue;
    }
    std::uint32_t run;
    std::uint16_t length = 0;
    if (symbol == 16) {
      run = TakeBits(engine, 2) + 3;
      if (i + run > count) return kRunPastCount;
      length = previous;
    } else if (symbol == 17) {
      run = TakeBits(engine, 3) + 3;
      if (i + run > count) return kRunPastCount;
    } else {
      run = TakeBits(engine, 7) + 11;
      if (i + run > count) return zrBadData;
    }
    for (std::uint32_t k = 0; k < run; ++k) BlockLengths[i++] = length;
    previous = length;
  }
  return zrOk;
}

}  // namespace

std::int32_t DecodeDynamicBlock(EngineState& engine) {
  const std::uint32_t LiteralCount = TakeBits(engine, 5) + 257;
  const std::uint32_t DistanceCount = TakeBits(engine, 5) + 1;
  const std::uint32_t CodeLengthCount = TakeBits(engine, 4) + 4;

  std::uint16_t BlockLengths[kMaxBlockLengths] = {};
  for (std::uint32_t j = 0; j < CodeLengthCount; ++j) {
    BlockLengths[CodeLengthOrder[j]] = static_cast<std::uint16_t>(TakeBits(engine, 3));
  }

  {
    OwnedDecodeTable CodeTable;
    std::int32_t CodeBits = CodeLengthLookupBits;
    if (BuildDecodeTable(BlockLengths, 19, 19, nullptr, nullptr, CodeTable, CodeBits) !=
        TableBuild::Complete) {
      return zrBadData;
    }
    const std::int32_t r = ReadCodeLengths(engine, BlockLengths, LiteralCount + DistanceCount,
                                           CodeTable.Root(), CodeBits);
    if (r != zrOk) return r;
  }

  OwnedDecodeTable LiteralTable;
  std::int32_t LiteralBits = LiteralLookupBits;
  if (BuildDecodeTable(BlockLengths, static_cast<std::uint16_t>(LiteralCount), 257, LengthBase,
                       LengthExtra, LiteralTable, LiteralBits) != TableBuild::Complete) {
    return zrBadData;
  }

  OwnedDecodeTable DistanceTable;
  std::int32_t DistanceBits = DistanceLookupBits;
  // An incomplete distance code is allowed, e.g. a single one-bit code.
  if (!HasTables(BuildDecodeTable(
          BlockLengths + LiteralCount, static_cast<std::uint16_t>(DistanceCount), 0,
          DynamicDistanceBase.data(), DynamicDistanceExtra.data(), DistanceTable, DistanceBits))) {
    return zrBadData;
  }

  return DecodeSymbols(engine, LiteralTable.Root(), DistanceTable.Root(), LiteralBits,
                       DistanceBits);
}

std::int32_t DecodeBlock(EngineState& engine, std::int32_t& Last) {
  Last = static_cast<std::int32_t>(TakeBits(engine, 1));
  switch (TakeBits(engine, 2)) {
    case 0:
      return DecodeStoredBlock(engine);
    case 1:
      return DecodeFixedBlock(engine);
    case 2:
      return DecodeDynamicBlock(engine);
    default:
      return zrBadData;
  }
}

std::int32_t Inflate(EngineState& engine) {
  EmptyInput(engine.Input);
  engine.Output.WindowPos = 0;
  for (;;) {
    std::int32_t Last = 0;
    const std::int32_t r = DecodeBlock(engine, Last);
    if (r != 0) return r;
    if (Last != 0) break;
  }
  // The bits after the final block's end code stay in BitBuffer for the caller.
  return WriteWindow(engine, engine.Output.WindowPos) ? zrOk : zrWriteError;
}

}  // namespace unzip
