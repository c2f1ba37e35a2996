// Multi-level Huffman decoding tables, shared by Inflate and Explode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unzip {

struct DecodeEntry {
  std::uint8_t Op;        // 0..14 extra bits; OpEndOfBlock; OpLiteral; 16+j link; OpInvalid
  std::uint8_t Bits;      // input bits to drop when the walk reaches this entry
  std::uint16_t Value;    // simple value, or base value
  DecodeEntry* SubTable;  // link entries: the next-level table; headers: the chain link
};

inline constexpr std::uint8_t OpEndOfBlock = 15;
inline constexpr std::uint8_t OpLiteral = 16;
inline constexpr std::uint8_t OpInvalid = 99;

using DecodeTable = DecodeEntry*;  // the root table (after its header), or nullptr

extern const std::uint16_t BitMasks[17];  // entry n = 2^n - 1

// Results: 0 complete (or all lengths 0: Table none, LookupBits 0), 1 incomplete,
// 2 bad lengths, 3 out of memory. On 2 and 3 nothing remains allocated.
std::int32_t BuildDecodeTable(const std::uint16_t* Lengths, std::uint16_t Count,
                              std::uint16_t SimpleCount, const std::uint16_t* BaseTable,
                              const std::uint16_t* ExtraTable, DecodeTable& Table,
                              std::int32_t& LookupBits);
void FreeDecodeTable(DecodeTable Table);

// Asked before each table block is obtained, with the block's entry count (header included);
// false makes that allocation fail as if memory had run out. nullptr: always allow. Lets tests
// reach result 3. Returns the previous gate.
using TableBlockGate = bool (*)(std::size_t entryCount);
TableBlockGate SetTableBlockGate(TableBlockGate gate);

}  // namespace unzip
