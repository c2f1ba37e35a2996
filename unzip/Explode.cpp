// Explode: decodes an imploded member (compression method 6) into the output window, writing
// the window out whenever it is full and once at the end.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/ExplodeTables.h"
#include "unzip/HuffmanTables.h"
#include "unzip/InputOutput.h"

namespace unzip {

namespace {

constexpr std::uint32_t kWindowMask = kOutputWindowSize - 1;

// The decoding tables of one member, released on every way out of Explode.
struct ImplodeTrees {
  OwnedDecodeTable Literal;
  OwnedDecodeTable Length;
  OwnedDecodeTable Distance;
  std::int32_t LiteralBits = kLiteralLookupBits;
  std::int32_t LengthBits = kLengthLookupBits;
  std::int32_t DistanceBits = kDistanceLookupBits;
};

// Reads one stored tree and builds its decoding table. Only a complete code is accepted: an
// incomplete one would leave codes that the compressor cannot have sent.
bool ReadTree(EngineState& engine, std::uint16_t (&Lengths)[256], std::uint16_t Count,
              std::uint16_t SimpleCount, const std::uint16_t* BaseTable,
              const std::uint16_t* ExtraTable, OwnedDecodeTable& Table, std::int32_t& LookupBits) {
  if (ReadCodeLengths(engine, Lengths, Count) != 0) return false;
  if (BuildDecodeTable(Lengths, Count, SimpleCount, BaseTable, ExtraTable, Table, LookupBits) !=
      TableBuild::Complete) {
    return false;
  }
  assert(Table.Root() != nullptr && "every stored length is at least 1");
  return true;
}

// One symbol through a table chain. The format's codes are the complements of the canonical
// codes that the table builder hands out, so the table is indexed with the inverted bits.
// Returns nullptr for an invalid code.
inline const DecodeEntry* DecodeSymbol(EngineState& engine, const DecodeEntry* root,
                                       std::int32_t rootBits) {
  InputState& in = engine.Input;
  RequireBits(engine, static_cast<std::uint8_t>(rootBits));
  const DecodeEntry* entry = root + (~in.BitBuffer & BitMasks[rootBits]);
  while (entry->Op > OpLiteral) {
    if (entry->Op == OpInvalid) return nullptr;
    DropBits(in, entry->Bits);
    const std::uint8_t width = static_cast<std::uint8_t>(entry->Op - 16);
    RequireBits(engine, width);
    entry = entry->SubTable + (~in.BitBuffer & BitMasks[width]);
  }
  DropBits(in, entry->Bits);
  return entry;
}

// The loop shared by the four variants: kLiteralTree selects coded or plain literals,
// kEightK the dictionary size and with it the number of low distance bits.
template <bool kLiteralTree, bool kEightK>
std::int32_t Expand(EngineState& engine, const DecodeEntry* LiteralTable,
                    const DecodeEntry* LengthTable, const DecodeEntry* DistanceTable,
                    std::int32_t LiteralBits, std::int32_t LengthBits, std::int32_t DistanceBits) {
  constexpr std::uint8_t kLowDistanceBits = kEightK ? kLowDistanceBits8K : kLowDistanceBits4K;
  std::uint8_t* const window = engine.Output.OutputWindow;
  const bool& aborted = engine.Progress.AbortRequested;
  const bool& exhausted = engine.Input.InputExhausted;
  std::uint32_t pos = 0;
  bool wrapped = false;
  std::int64_t remaining = engine.Member.UncompressedSize;

  while (remaining > 0 && !aborted && !exhausted) {
    if (TakeBits(engine, 1) != 0) {
      remaining -= 1;
      if constexpr (kLiteralTree) {
        const DecodeEntry* literal = DecodeSymbol(engine, LiteralTable, LiteralBits);
        if (literal == nullptr) return zrBadData;
        window[pos++] = static_cast<std::uint8_t>(literal->Value);
      } else {
        window[pos++] = static_cast<std::uint8_t>(TakeBits(engine, 8));
      }
      if (pos == kOutputWindowSize) {
        if (!WriteWindow(engine, kOutputWindowSize)) return zrWriteError;
        pos = 0;
        wrapped = true;
      }
      continue;
    }

    std::uint32_t distance = TakeBits(engine, kLowDistanceBits);
    // A distance symbol takes no extra bits, not even symbol 63, whose table entry carries
    // the length tree's extra-bit count.
    const DecodeEntry* distanceCode = DecodeSymbol(engine, DistanceTable, DistanceBits);
    if (distanceCode == nullptr) return zrBadData;
    distance += distanceCode->Value;

    const DecodeEntry* lengthCode = DecodeSymbol(engine, LengthTable, LengthBits);
    if (lengthCode == nullptr) return zrBadData;
    std::uint32_t length = lengthCode->Value;
    if (lengthCode->Op != 0) length += TakeBits(engine, 8);

    // The whole match is copied even past the expected size; the CRC judges the output.
    remaining -= length;
    std::uint32_t source = (pos - distance) & kWindowMask;
    while (length > 0) {
      std::uint32_t chunk = kOutputWindowSize - (source > pos ? source : pos);
      if (chunk > length) chunk = length;
      if (!wrapped && source >= pos) {
        // Before the first wrap, a source at or after the write position lies before the
        // member's first byte.
        std::memset(window + pos, 0, chunk);
      } else if (source < pos && pos - source < chunk) {
        // Front to back, so that a match shorter in distance than in length repeats itself.
        for (std::uint32_t i = 0; i < chunk; ++i) window[pos + i] = window[source + i];
      } else {
        std::memmove(window + pos, window + source, chunk);
      }
      pos += chunk;
      source = (source + chunk) & kWindowMask;
      length -= chunk;
      if (pos == kOutputWindowSize) {
        if (!WriteWindow(engine, kOutputWindowSize)) return zrWriteError;
        pos = 0;
        wrapped = true;
      }
    }
  }

  if (aborted) return zrAborted;
  if (!WriteWindow(engine, static_cast<std::int32_t>(pos))) return zrWriteError;
  return exhausted ? zrReadError : zrOk;
}

}  // namespace

std::int32_t ReadCodeLengths(EngineState& engine, std::uint16_t (&Lengths)[256],
                             std::uint16_t expected) {
  assert(expected <= 256);
  const std::uint32_t runBytes = NextByte(engine) + 1u;
  std::uint32_t stored = 0;
  for (std::uint32_t i = 0; i < runBytes; ++i) {
    const std::uint8_t packed = NextByte(engine);
    const std::uint16_t length = static_cast<std::uint16_t>((packed & 0x0F) + 1);
    const std::uint32_t run = (packed >> 4) + 1u;
    if (stored + run > expected) return 4;
    for (std::uint32_t j = 0; j < run; ++j) Lengths[stored++] = length;
  }
  return stored == expected ? 0 : 4;
}

std::int32_t Explode(EngineState& engine) {
  // The trees are read byte by byte, the codes after them bit by bit.
  EmptyInput(engine.Input);
  const std::uint16_t flags = engine.Member.MemberFlags;
  const bool literalTree = (flags & kFlagLiteralTree) != 0;
  const bool eightK = (flags & kFlagEightKDictionary) != 0;

  ImplodeTrees trees;
  if (engine.Member.CompressedSize > kWideDistanceThreshold) {
    trees.DistanceBits = kWideDistanceLookupBits;
  }
  std::uint16_t Lengths[256];

  // The stored trees come in the order literal (if any), length, distance.
  if (literalTree && !ReadTree(engine, Lengths, kLiteralTreeSymbols, kLiteralTreeSymbols, nullptr,
                               nullptr, trees.Literal, trees.LiteralBits)) {
    return zrBadData;
  }
  const std::uint16_t* lengthBase = literalTree ? MatchLengthBase3.data() : MatchLengthBase2.data();
  if (!ReadTree(engine, Lengths, kImplodeTreeSymbols, 0, lengthBase, MatchLengthExtra.data(),
                trees.Length, trees.LengthBits)) {
    return zrBadData;
  }
  const std::uint16_t* distanceBase = eightK ? DistanceBase8K.data() : DistanceBase4K.data();
  if (!ReadTree(engine, Lengths, kImplodeTreeSymbols, 0, distanceBase, MatchLengthExtra.data(),
                trees.Distance, trees.DistanceBits)) {
    return zrBadData;
  }

  const DecodeEntry* const literals = trees.Literal.Root();
  const DecodeEntry* const lengths = trees.Length.Root();
  const DecodeEntry* const distances = trees.Distance.Root();
  if (literalTree) {
    return eightK ? Expand<true, true>(engine, literals, lengths, distances, trees.LiteralBits,
                                       trees.LengthBits, trees.DistanceBits)
                  : Expand<true, false>(engine, literals, lengths, distances, trees.LiteralBits,
                                        trees.LengthBits, trees.DistanceBits);
  }
  return eightK ? Expand<false, true>(engine, nullptr, lengths, distances, 0, trees.LengthBits,
                                      trees.DistanceBits)
                : Expand<false, false>(engine, nullptr, lengths, distances, 0, trees.LengthBits,
                                       trees.DistanceBits);
}

}  // namespace unzip
