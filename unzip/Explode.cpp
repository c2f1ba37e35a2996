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

// The decoding tables of one member, released on every way out of Explode. A handle is only
// kept once its build succeeded: after a failed build nothing of it remains to release.
struct ImplodeTrees {
  DecodeTable Literal = nullptr;
  DecodeTable Length = nullptr;
  DecodeTable Distance = nullptr;
  std::int32_t LiteralBits = kLiteralLookupBits;
  std::int32_t LengthBits = kLengthLookupBits;
  std::int32_t DistanceBits = kDistanceLookupBits;

  ImplodeTrees() = default;
  ImplodeTrees(const ImplodeTrees&) = delete;
  ImplodeTrees& operator=(const ImplodeTrees&) = delete;
  ~ImplodeTrees() {
    FreeDecodeTable(Distance);
    FreeDecodeTable(Length);
    FreeDecodeTable(Literal);
  }
};

// Reads one stored tree and builds its decoding table. Only a complete code is accepted: an
// incomplete one would leave codes that the compressor cannot have sent.
bool ReadTree(std::uint16_t (&Lengths)[256], std::uint16_t Count, std::uint16_t SimpleCount,
              const std::uint16_t* BaseTable, const std::uint16_t* ExtraTable, DecodeTable& Table,
              std::int32_t& LookupBits) {
  if (ReadCodeLengths(Lengths, Count) != 0) return false;
  DecodeTable built = nullptr;
  const std::int32_t result =
      BuildDecodeTable(Lengths, Count, SimpleCount, BaseTable, ExtraTable, built, LookupBits);
  if (result == 1) FreeDecodeTable(built);
  if (result != 0) return false;
  assert(built != nullptr && "every stored length is at least 1");
  Table = built;
  return true;
}

// One symbol through a table chain. The format's codes are the complements of the canonical
// codes that the table builder hands out, so the table is indexed with the inverted bits.
// Returns nullptr for an invalid code.
inline const DecodeEntry* DecodeSymbol(const DecodeEntry* root, std::int32_t rootBits) {
  RequireBits(static_cast<std::uint8_t>(rootBits));
  const DecodeEntry* entry = root + (~BitBuffer & BitMasks[rootBits]);
  while (entry->Op > OpLiteral) {
    if (entry->Op == OpInvalid) return nullptr;
    DropBits(entry->Bits);
    const std::uint8_t width = static_cast<std::uint8_t>(entry->Op - 16);
    RequireBits(width);
    entry = entry->SubTable + (~BitBuffer & BitMasks[width]);
  }
  DropBits(entry->Bits);
  return entry;
}

inline std::uint32_t TakeBits(std::uint8_t n) {
  RequireBits(n);
  const std::uint32_t bits = BitBuffer & BitMasks[n];
  DropBits(n);
  return bits;
}

// The loop shared by the four variants: kLiteralTree selects coded or plain literals,
// kEightK the dictionary size and with it the number of low distance bits.
template <bool kLiteralTree, bool kEightK>
std::int32_t Expand(DecodeTable LiteralTable, DecodeTable LengthTable, DecodeTable DistanceTable,
                    std::int32_t LiteralBits, std::int32_t LengthBits, std::int32_t DistanceBits) {
  constexpr std::uint8_t kLowDistanceBits = kEightK ? kLowDistanceBits8K : kLowDistanceBits4K;
  std::uint8_t* const window = OutputWindow;
  BitBuffer = 0;
  BitCount = 0;
  std::uint32_t pos = 0;
  bool wrapped = false;
  std::int32_t remaining = UncompressedSize;

  while (remaining > 0 && !AbortRequested && !InputExhausted) {
    if (TakeBits(1) != 0) {
      remaining -= 1;
      if constexpr (kLiteralTree) {
        const DecodeEntry* literal = DecodeSymbol(LiteralTable, LiteralBits);
        if (literal == nullptr) return zrBadData;
        window[pos++] = static_cast<std::uint8_t>(literal->Value);
      } else {
        window[pos++] = static_cast<std::uint8_t>(TakeBits(8));
      }
      if (pos == kOutputWindowSize) {
        if (!WriteWindow(kOutputWindowSize)) return zrWriteError;
        pos = 0;
        wrapped = true;
      }
      continue;
    }

    std::uint32_t distance = TakeBits(kLowDistanceBits);
    // A distance symbol takes no extra bits, not even symbol 63, whose table entry carries
    // the length tree's extra-bit count.
    const DecodeEntry* distanceCode = DecodeSymbol(DistanceTable, DistanceBits);
    if (distanceCode == nullptr) return zrBadData;
    distance += distanceCode->Value;

    const DecodeEntry* lengthCode = DecodeSymbol(LengthTable, LengthBits);
    if (lengthCode == nullptr) return zrBadData;
    std::uint32_t length = lengthCode->Value;
    if (lengthCode->Op != 0) length += TakeBits(8);

    // The whole match is copied even past the expected size; the CRC judges the output.
    remaining -= static_cast<std::int32_t>(length);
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
        if (!WriteWindow(kOutputWindowSize)) return zrWriteError;
        pos = 0;
        wrapped = true;
      }
    }
  }

  if (AbortRequested) return zrAborted;
  if (!WriteWindow(static_cast<std::int32_t>(pos))) return zrWriteError;
  return InputExhausted ? zrReadError : zrOk;
}

}  // namespace

std::int32_t ReadCodeLengths(std::uint16_t (&Lengths)[256], std::uint16_t expected) {
  assert(expected <= 256);
  const std::uint32_t runBytes = NextByte() + 1u;
  std::uint32_t stored = 0;
  for (std::uint32_t i = 0; i < runBytes; ++i) {
    const std::uint8_t packed = NextByte();
    const std::uint16_t length = static_cast<std::uint16_t>((packed & 0x0F) + 1);
    const std::uint32_t run = (packed >> 4) + 1u;
    if (stored + run > expected) return 4;
    for (std::uint32_t j = 0; j < run; ++j) Lengths[stored++] = length;
  }
  return stored == expected ? 0 : 4;
}

std::int32_t ExpandThreeTrees8K(DecodeTable LiteralTable, DecodeTable LengthTable,
                                DecodeTable DistanceTable, std::int32_t LiteralBits,
                                std::int32_t LengthBits, std::int32_t DistanceBits) {
  return Expand<true, true>(LiteralTable, LengthTable, DistanceTable, LiteralBits, LengthBits,
                            DistanceBits);
}

std::int32_t ExpandThreeTrees4K(DecodeTable LiteralTable, DecodeTable LengthTable,
                                DecodeTable DistanceTable, std::int32_t LiteralBits,
                                std::int32_t LengthBits, std::int32_t DistanceBits) {
  return Expand<true, false>(LiteralTable, LengthTable, DistanceTable, LiteralBits, LengthBits,
                             DistanceBits);
}

std::int32_t ExpandTwoTrees8K(DecodeTable LengthTable, DecodeTable DistanceTable,
                              std::int32_t LengthBits, std::int32_t DistanceBits) {
  return Expand<false, true>(nullptr, LengthTable, DistanceTable, 0, LengthBits, DistanceBits);
}

std::int32_t ExpandTwoTrees4K(DecodeTable LengthTable, DecodeTable DistanceTable,
                              std::int32_t LengthBits, std::int32_t DistanceBits) {
  return Expand<false, false>(nullptr, LengthTable, DistanceTable, 0, LengthBits, DistanceBits);
}

std::int32_t Explode() {
  InputPos = 0;
  InputLast = -1;
  const bool literalTree = (MemberFlags & kFlagLiteralTree) != 0;
  const bool eightK = (MemberFlags & kFlagEightKDictionary) != 0;

  ImplodeTrees trees;
  if (CompressedSize > kWideDistanceThreshold) trees.DistanceBits = kWideDistanceLookupBits;
  std::uint16_t Lengths[256];

  // The stored trees come in the order literal (if any), length, distance.
  if (literalTree && !ReadTree(Lengths, kLiteralTreeSymbols, kLiteralTreeSymbols, nullptr, nullptr,
                               trees.Literal, trees.LiteralBits)) {
    return zrBadData;
  }
  const std::uint16_t* lengthBase = literalTree ? MatchLengthBase3.data() : MatchLengthBase2.data();
  if (!ReadTree(Lengths, kImplodeTreeSymbols, 0, lengthBase, MatchLengthExtra.data(), trees.Length,
                trees.LengthBits)) {
    return zrBadData;
  }
  const std::uint16_t* distanceBase = eightK ? DistanceBase8K.data() : DistanceBase4K.data();
  if (!ReadTree(Lengths, kImplodeTreeSymbols, 0, distanceBase, MatchLengthExtra.data(),
                trees.Distance, trees.DistanceBits)) {
    return zrBadData;
  }

  if (literalTree) {
    return eightK ? ExpandThreeTrees8K(trees.Literal, trees.Length, trees.Distance,
                                       trees.LiteralBits, trees.LengthBits, trees.DistanceBits)
                  : ExpandThreeTrees4K(trees.Literal, trees.Length, trees.Distance,
                                       trees.LiteralBits, trees.LengthBits, trees.DistanceBits);
  }
  return eightK
             ? ExpandTwoTrees8K(trees.Length, trees.Distance, trees.LengthBits, trees.DistanceBits)
             : ExpandTwoTrees4K(trees.Length, trees.Distance, trees.LengthBits, trees.DistanceBits);
}

}  // namespace unzip
