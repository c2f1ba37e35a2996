// The prefix codes of a compressed block, as packed decoding tables (unzip/HuffmanTablesPacked.h):
// the fixed codes of RFC 1951, section 3.2.6, built when the program is compiled, or the codes a
// dynamic block's header gives (section 3.2.7), built into a store that serves a member's
// blocks one after the other.
#pragma once

#include <cstdint>

#include "unzip/EngineState.h"
#include "unzip/HuffmanTablesPacked.h"
#include "unzip/InflateTables.h"

namespace unzip {

// One code's tables: its root and the root's width in index bits. An empty code (every length
// 0) is a root of width 0 whose one entry is invalid.
struct CodeTables {
  const PackedEntry* root;
  std::uint32_t bits;
};

// The root widths of the fast loop's tables.
inline constexpr std::uint32_t kFastLiteralBits = 9;
inline constexpr std::uint32_t kFastDistanceBits = 8;

struct BlockCodes {
  // The tables as built for the requested root widths; the careful loop walks them, and which
  // bits it reads when follows from their shape.
  CodeTables literals;
  CodeTables distances;
  // The same codes for the fast loop, with roots of kFastLiteralBits and kFastDistanceBits: the
  // tables above, a narrower root with no table below it repeated to that width; for the fixed
  // literal/length code one table of 9 bits, for a distance code with tables below its root the
  // code built again with the wider root.
  CodeTables fastLiterals;
  CodeTables fastDistances;
  // Whether the fast loop may decode the block (see FastLoopFits in InflateCodes.cpp), with
  // fastLiterals and fastDistances of those widths.
  bool fast;
  // How many bits past the end code's own the careful walk reads to find it.
  std::uint32_t endCodeLookahead;
};

// The fixed codes of the format, the same for every fixed block.
template <InflateFormat kFormat>
const BlockCodes& FixedCodes();

// A repeat or zero run of codes 16 or 17 past the declared number of lengths, passed on as
// Inflate's result 1.
inline constexpr std::int32_t kRunPastCount = 1;

// Reads a dynamic block's header after its type bits and builds its codes into store; they
// hold until the store's next build. Returns zrOk, kRunPastCount or zrBadData.
template <InflateFormat kFormat>
std::int32_t ReadDynamicCodes(EngineState& engine, PackedTableStore& store, BlockCodes& codes);

}  // namespace unzip
