#include "unzip/InflateCodes.h"

#include <array>
#include <cstdint>

#include "unzip/BitInput.h"
#include "unzip/HuffmanTablesBuilder.h"
#include "unzip/InflateTables.h"
#include "unzip/InputOutput.h"

namespace unzip {

namespace {

// An empty code: whatever code comes is invalid. The fast loop looks it up with its width.
constexpr std::array<PackedEntry, 1u << kFastDistanceBits> kEmptyCode = [] {
  std::array<PackedEntry, 1u << kFastDistanceBits> entries{};
  for (PackedEntry& entry : entries) entry = kPackedInvalid;
  return entries;
}();
constexpr CodeTables kNoTables = {kEmptyCode.data(), 0};

// The fast loop gives the bit input back as the careful walks would have left it (see
// DecodeSymbols), which takes that no walk of a block reads past what the next literal/length
// code's root lookup reads. A walk reads a code's root bits, or, ending in a table below, up to
// that table's end: within a width of the code's end. So it holds when the literal/length root
// is at least as wide, less one bit, as the distance root and every table below a root, and at
// least 6 bits, past the 7-bit lookups of a dynamic header's code length code (their codes take
// at least one bit).
constexpr bool FastLoopFits(std::uint32_t literalBits, int literalWidestBelow,
                            std::uint32_t distanceBits, int distanceWidestBelow) {
  const auto reach = static_cast<int>(literalBits) + 1;
  return literalBits >= 6 && static_cast<int>(distanceBits) <= reach &&
         literalWidestBelow <= reach && distanceWidestBelow <= reach;
}

// The careful walk finds the end code in the root, reading the root's bits, or in a table that
// ends exactly at the code's length (the builder cuts tables there).
constexpr std::uint32_t EndCodeLookahead(std::uint32_t literalBits, std::uint16_t endCodeLength) {
  return endCodeLength != 0 && literalBits > endCodeLength ? literalBits - endCodeLength : 0;
}

// The fixed codes: the literal/length code with the requested 7-bit root (a root of 128 entries
// and tables of 2 and 4 below it) for the careful loop, and in one table of 9 bits for the fast
// loop; the distance code in one table of 5 bits, whose two unused codes decode as invalid.
struct FixedTables {
  PackedArray<512> literals;
  PackedArray<1u << kFastLiteralBits> fastLiterals;
  PackedArray<1u << kFastDistanceBits> distances;
  std::int32_t literalBits = FixedLiteralLookupBits;
  std::int32_t fastLiteralBits = kFastLiteralBits;
  std::int32_t distanceBits = FixedDistanceLookupBits;
  int literalWidestBelow = 0;
  TableBuild literalBuild = TableBuild::OutOfMemory;
  TableBuild fastLiteralBuild = TableBuild::OutOfMemory;
  TableBuild distanceBuild = TableBuild::OutOfMemory;
  bool fastDistancesWidened = false;
};

template <InflateFormat kFormat>
constexpr FixedTables MakeFixedTables() {
  using Format = FormatTables<kFormat>;
  FixedTables t;
  std::uint16_t lengths[288] = {};
  for (int i = 0; i < 288; ++i) lengths[i] = FixedLiteralLength(i);
  PackedSink literals(t.literals);
  t.literalBuild = BuildTables(lengths, 288, 257, Format::kLengthBase, Format::kLengthExtra,
                               literals, t.literalBits);
  t.literalWidestBelow = literals.WidestBelowRoot();
  PackedSink fastLiterals(t.fastLiterals);
  t.fastLiteralBuild = BuildTables(lengths, 288, 257, Format::kLengthBase, Format::kLengthExtra,
                                   fastLiterals, t.fastLiteralBits);
  for (int i = 0; i < Format::kFixedDistanceCodes; ++i) lengths[i] = kFixedDistanceLength;
  PackedSink distances(t.distances, CodeBitsField::Always);
  t.distanceBuild = BuildTables(lengths, Format::kFixedDistanceCodes, 0, Format::kDistanceBase,
                                Format::kDistanceExtra, distances, t.distanceBits);
  t.fastDistancesWidened = WidenRoot(t.distances, 0, t.distanceBits, kFastDistanceBits);
  return t;
}

template <InflateFormat kFormat>
constexpr FixedTables kFixedTables = MakeFixedTables<kFormat>();
// Deflate's 30 distance codes of 5 bits leave two codes unused; Deflate64 uses all 32.
static_assert(kFixedTables<InflateFormat::Deflate>.literalBuild == TableBuild::Complete &&
              kFixedTables<InflateFormat::Deflate>.fastLiteralBuild == TableBuild::Complete &&
              kFixedTables<InflateFormat::Deflate>.distanceBuild == TableBuild::Incomplete);
static_assert(kFixedTables<InflateFormat::Deflate64>.literalBuild == TableBuild::Complete &&
              kFixedTables<InflateFormat::Deflate64>.fastLiteralBuild == TableBuild::Complete &&
              kFixedTables<InflateFormat::Deflate64>.distanceBuild == TableBuild::Complete);
static_assert(kFixedTables<InflateFormat::Deflate>.literals.Size() == 128 + 76 * 2 + 28 * 4 &&
              kFixedTables<InflateFormat::Deflate>.fastLiteralBits == kFastLiteralBits &&
              kFixedTables<InflateFormat::Deflate>.fastDistancesWidened &&
              kFixedTables<InflateFormat::Deflate64>.fastDistancesWidened);

template <InflateFormat kFormat>
constexpr BlockCodes MakeFixedCodes() {
  constexpr const FixedTables& t = kFixedTables<kFormat>;
  return {
      {t.literals.Data(), static_cast<std::uint32_t>(t.literalBits)},
      {t.distances.Data(), static_cast<std::uint32_t>(t.distanceBits)},
      {t.fastLiterals.Data(), static_cast<std::uint32_t>(t.fastLiteralBits)},
      {t.distances.Data(), kFastDistanceBits},
      FastLoopFits(t.literalBits, t.literalWidestBelow, t.distanceBits, 0),
      EndCodeLookahead(t.literalBits, FixedLiteralLength(256)),
  };
}

template <InflateFormat kFormat>
constexpr BlockCodes kFixedCodes = MakeFixedCodes<kFormat>();
static_assert(kFixedCodes<InflateFormat::Deflate>.fast &&
              kFixedCodes<InflateFormat::Deflate64>.fast);

// A dynamic block holds up to 288 literal/length and 32 distance code lengths.
constexpr int kMaxBlockLengths = 320;

// Reads the code lengths of a dynamic block (RFC 1951, section 3.2.7) into BlockLengths
// through the code length code. Returns zrOk, kRunPastCount or zrBadData.
std::int32_t ReadCodeLengths(BitInput& in, std::uint16_t* BlockLengths, std::uint32_t count,
                             const PackedEntry* CodeTable, std::uint32_t CodeBits) {
  std::uint32_t i = 0;
  std::uint16_t previous = 0;
  while (i < count) {
    in.Require(CodeBits);
    // One level deep (code length codes are at most 7 bits long); whether the entry is valid
    // is not looked at, as an unused one-bit code carries the value of the used one. Every
    // entry is a literal or an invalid code, so its bits to drop are its code's bits.
    const PackedEntry entry = CodeTable[in.Peek(CodeBits)];
    in.Drop(PackedDropBits(entry));
    const auto symbol = static_cast<std::uint16_t>(PackedValue(entry));
    if (symbol < kRepeatPrevious) {
      BlockLengths[i++] = symbol;
      previous = symbol;
      continue;
    }
    std::uint32_t run;
    std::uint16_t length = 0;
    if (symbol == kRepeatPrevious) {
      run = in.Take(2) + 3;
      if (i + run > count) return kRunPastCount;
      length = previous;
    } else if (symbol == kRepeatZeroShort) {
      run = in.Take(3) + 3;
      if (i + run > count) return kRunPastCount;
    } else {  // kRepeatZeroLong
      run = in.Take(7) + 11;
      if (i + run > count) return zrBadData;
    }
    // A run is at least 3 long: unrolled, its steps cost less than its stores.
#pragma GCC unroll 4
    for (std::uint32_t k = 0; k < run; ++k) BlockLengths[i++] = length;
    previous = length;
  }
  return zrOk;
}

CodeTables TablesOf(const PackedTableStore& store, const PackedSink<PackedTableStore>& sink,
                    std::int32_t bits) {
  if (bits == 0) return kNoTables;
  return {store.Data() + sink.Root(), static_cast<std::uint32_t>(bits)};
}

}  // namespace

template <InflateFormat kFormat>
const BlockCodes& FixedCodes() {
  return kFixedCodes<kFormat>;
}
template const BlockCodes& FixedCodes<InflateFormat::Deflate>();
template const BlockCodes& FixedCodes<InflateFormat::Deflate64>();

template <InflateFormat kFormat>
std::int32_t ReadDynamicCodes(EngineState& engine, PackedTableStore& store, BlockCodes& codes) {
  using Format = FormatTables<kFormat>;
  // The engine's bit input in locals until the code lengths are read.
  BitInput in{engine};
  const std::uint32_t LiteralCount = in.Take(5) + 257;
  const std::uint32_t DistanceCount = in.Take(5) + 1;
  const std::uint32_t CodeLengthCount = in.Take(4) + 4;

  std::uint16_t BlockLengths[kMaxBlockLengths] = {};
  for (std::uint32_t j = 0; j < CodeLengthCount; ++j) {
    BlockLengths[CodeLengthOrder[j]] = static_cast<std::uint16_t>(in.Take(3));
  }

  store.Truncate(0);
  {
    PackedSink codeLengths(store);
    std::int32_t CodeBits = CodeLengthLookupBits;
    // An empty code length code cannot give the lengths that every block declares.
    if (BuildTables(BlockLengths, 19, 19, nullptr, nullptr, codeLengths, CodeBits) !=
            TableBuild::Complete ||
        CodeBits == 0) {
      in.Store();
      return zrBadData;
    }
    const std::int32_t r =
        ReadCodeLengths(in, BlockLengths, LiteralCount + DistanceCount,
                        store.Data() + codeLengths.Root(), static_cast<std::uint32_t>(CodeBits));
    in.Store();
    if (r != zrOk) return r;
  }

  store.Truncate(0);
  PackedSink literals(store);
  std::int32_t LiteralBits = LiteralLookupBits;
  if (BuildTables(BlockLengths, static_cast<std::uint16_t>(LiteralCount), 257, Format::kLengthBase,
                  Format::kLengthExtra, literals, LiteralBits) != TableBuild::Complete) {
    return zrBadData;
  }
  // The fast loop's roots: a root with no table below it is repeated to the fast loop's width
  // while it is the last table of the store; one with tables below it is already that wide.
  const bool fastLiterals = WidenRoot(store, literals.Root(), LiteralBits, kFastLiteralBits);

  const auto buildDistances = [&](PackedSink<PackedTableStore>& sink, std::int32_t& bits) {
    return BuildTables(BlockLengths + LiteralCount, static_cast<std::uint16_t>(DistanceCount), 0,
                       Format::kDistanceBase, Format::kDistanceExtra, sink, bits);
  };
  PackedSink distances(store, CodeBitsField::Always);
  std::int32_t DistanceBits = DistanceLookupBits;
  // An incomplete distance code is allowed, e.g. a single one-bit code.
  if (!HasTables(buildDistances(distances, DistanceBits))) return zrBadData;

  // The fast loop's distance root: this root repeated to its width where no table lies below
  // it, else the same code built again with a root of that width (the tables above stay as the
  // careful loop reads them). An empty distance code is the invalid one, as wide.
  std::size_t fastDistanceRoot = distances.Root();
  bool fastDistances =
      DistanceBits == 0 || WidenRoot(store, distances.Root(), DistanceBits, kFastDistanceBits);
  if (!fastDistances) {
    PackedSink wide(store, CodeBitsField::Always);
    std::int32_t wideBits = kFastDistanceBits;
    fastDistances = HasTables(buildDistances(wide, wideBits)) &&
                    WidenRoot(store, wide.Root(), wideBits, kFastDistanceBits);
    fastDistanceRoot = wide.Root();
  }

  // Only now: building and widening may have moved the tables.
  codes.literals = TablesOf(store, literals, LiteralBits);
  codes.distances = TablesOf(store, distances, DistanceBits);
  codes.fastLiterals = {codes.literals.root, kFastLiteralBits};
  codes.fastDistances = {DistanceBits == 0 ? codes.distances.root : store.Data() + fastDistanceRoot,
                         kFastDistanceBits};
  codes.fast = fastLiterals && fastDistances &&
               FastLoopFits(codes.literals.bits, literals.WidestBelowRoot(), codes.distances.bits,
                            distances.WidestBelowRoot());
  codes.endCodeLookahead = EndCodeLookahead(codes.literals.bits, BlockLengths[256]);
  return zrOk;
}

template std::int32_t ReadDynamicCodes<InflateFormat::Deflate>(EngineState&, PackedTableStore&,
                                                               BlockCodes&);
template std::int32_t ReadDynamicCodes<InflateFormat::Deflate64>(EngineState&, PackedTableStore&,
                                                                 BlockCodes&);

}  // namespace unzip
