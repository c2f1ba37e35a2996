// Builds multi-level decoding tables for canonical prefix codes (RFC 1951, section 3.2.2),
// as used by deflate and by the implode format's Shannon-Fano trees.
//
// Each table is one heap block: a header entry (Value = entry count, SubTable = the next table
// of the same build) followed by 2^width entries. Handles point past the header.
#include "unzip/HuffmanTables.h"

#include <new>

namespace unzip {

const std::uint16_t BitMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                    0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                    0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

namespace {

constexpr int kMaxCodeLength = 16;
constexpr int kMaxValues = 288;

TableBlockGate blockGate = nullptr;

DecodeEntry* ObtainBlock(std::size_t entryCount) {
  if (blockGate != nullptr && !blockGate(entryCount)) return nullptr;
  return new (std::nothrow) DecodeEntry[entryCount]();  // zero-filled
}

// A build that fails after making tables frees them and leaves the handle empty.
TableBuild Fail(OwnedDecodeTable& table, TableBuild outcome) {
  table.Reset();
  return outcome;
}

}  // namespace

TableBlockGate SetTableBlockGate(TableBlockGate gate) {
  TableBlockGate previous = blockGate;
  blockGate = gate;
  return previous;
}

void FreeDecodeTable(DecodeTable Table) {
  while (Table != nullptr) {
    DecodeEntry* header = Table - 1;
    DecodeTable next = header->SubTable;
    delete[] header;
    Table = next;
  }
}

TableBuild BuildDecodeTable(const std::uint16_t* Lengths, std::uint16_t Count,
                            std::uint16_t SimpleCount, const std::uint16_t* BaseTable,
                            const std::uint16_t* ExtraTable, OwnedDecodeTable& Table,
                            std::int32_t& LookupBits) {
  // Whatever the outcome, no chain of an earlier build stays in the handle.
  Table.Reset();
  if (Count > kMaxValues) {
    LookupBits = 0;
    return TableBuild::BadLengths;
  }
  // A table that starts before the end code's length never reaches past it, so that the end
  // code is always found within one table.
  const int endLength = Count > 256 ? Lengths[256] : kMaxCodeLength;

  std::uint16_t counts[kMaxCodeLength + 1] = {};
  for (int i = 0; i < Count; ++i) {
    if (Lengths[i] > kMaxCodeLength) {
      LookupBits = 0;
      return TableBuild::BadLengths;
    }
    ++counts[Lengths[i]];
  }
  if (counts[0] == Count) {
    LookupBits = 0;
    return TableBuild::Complete;
  }

  int shortest = 1;
  while (counts[shortest] == 0) ++shortest;
  int longest = kMaxCodeLength;
  while (counts[longest] == 0) --longest;
  if (LookupBits < shortest) LookupBits = shortest;
  if (LookupBits > longest) LookupBits = longest;

  // Fill the code space: y ends as the number of unused codes of the longest length, which
  // become filler codes that decode as invalid.
  std::int32_t y = 1 << shortest;
  for (int j = shortest; j < longest; ++j) {
    y -= counts[j];
    if (y < 0) return TableBuild::BadLengths;
    y *= 2;
  }
  y -= counts[longest];
  if (y < 0) return TableBuild::BadLengths;
  // Only a set whose every code is 16 bits long fills more than a 16-bit count holds; such a
  // set would otherwise leave a table of empty entries that a walk never leaves.
  if (counts[longest] + y > 0xFFFF) return TableBuild::BadLengths;
  counts[longest] = static_cast<std::uint16_t>(counts[longest] + y);

  std::uint16_t offset[kMaxCodeLength + 2] = {};
  for (int j = 1; j < longest; ++j)
    offset[j + 1] = static_cast<std::uint16_t>(offset[j] + counts[j]);
  std::uint16_t sorted[kMaxValues];
  for (int i = 0; i < Count; ++i) {
    if (Lengths[i] != 0) sorted[offset[Lengths[i]]++] = static_cast<std::uint16_t>(i);
  }
  const int valueCount = Count - counts[0];

  // Levels are indexed from 1 so that level 0 stands for "above the root" (width 0).
  int width[kMaxCodeLength + 2] = {};
  DecodeEntry* table[kMaxCodeLength + 2] = {};
  std::uint16_t pattern[kMaxCodeLength + 2] = {};
  int level = 0;           // current table level; 0 = none made yet
  int usedBits = 0;        // index bits consumed by the levels above the current one
  std::uint32_t code = 0;  // the current code, bit-reversed (first bit lowest)
  int next = 0;            // next position in sorted
  std::uint16_t lastValue = 0;

  // The tables are linked into the caller's handle as they are made; a handle local to the build
  // made the loop that fills the entries slower by about an instruction per entry.
  DecodeEntry** linkSlot = Table.RootLink();

  for (int length = shortest; length <= longest; ++length) {
    for (int remaining = counts[length]; remaining > 0; --remaining) {
      while (length > usedBits + width[level]) {
        usedBits += width[level];
        ++level;
        int limit = longest - usedBits;
        if (limit > LookupBits) limit = LookupBits;
        int bits = length - usedBits;
        std::int32_t free = 1 << bits;
        if (free > remaining + 1) {
          // Too few codes of this length to fill a table of that width: widen it while the
          // longer codes still leave part of it unused.
          free -= remaining + 1;
          ++bits;
          for (int longer = length + 1; bits < limit; ++longer) {
            free *= 2;
            if (counts[longer] >= free) break;
            free -= counts[longer];
            ++bits;
          }
        }
        if (usedBits + bits > endLength && usedBits < endLength) bits = endLength - usedBits;
        if (usedBits == 0) bits = LookupBits;

        const std::size_t entries = std::size_t{1} << bits;
        DecodeEntry* block = ObtainBlock(entries + 1);
        if (block == nullptr) return Fail(Table, TableBuild::OutOfMemory);
        block->Value = static_cast<std::uint16_t>(entries);
        *linkSlot = block + 1;
        linkSlot = &block->SubTable;
        width[level] = bits;
        table[level] = block + 1;

        if (level > 1) {
          pattern[level] = static_cast<std::uint16_t>(code);
          const std::uint32_t parentIndex =
              (code & ((1u << usedBits) - 1)) >> (usedBits - width[level - 1]);
          if (parentIndex >= (1u << width[level - 1])) return Fail(Table, TableBuild::BadLengths);
          DecodeEntry& link = table[level - 1][parentIndex];
          link.Op = static_cast<std::uint8_t>(16 + bits);
          link.Bits = static_cast<std::uint8_t>(width[level - 1]);
          link.SubTable = table[level];
        }
      }

      DecodeEntry entry{};
      entry.Bits = static_cast<std::uint8_t>(length - usedBits);
      if (next >= valueCount) {
        entry.Op = OpInvalid;
        entry.Value = lastValue;
      } else {
        const std::uint16_t value = sorted[next++];
        if (value < SimpleCount) {
          entry.Op = value < 256 ? OpLiteral : OpEndOfBlock;
          entry.Value = value;
        } else {
          if (BaseTable == nullptr || ExtraTable == nullptr)
            return Fail(Table, TableBuild::BadLengths);
          entry.Op = static_cast<std::uint8_t>(ExtraTable[value - SimpleCount] & 0xFF);
          entry.Value = BaseTable[value - SimpleCount];
        }
      }
      lastValue = entry.Value;

      const std::uint32_t tableEntries = 1u << width[level];
      for (std::uint32_t index = code >> usedBits; index < tableEntries;
           index += 1u << (length - usedBits)) {
        table[level][index] = entry;
      }

      // Next code in bit-reversed order: increment from the top bit down.
      std::uint32_t bit = 1u << (length - 1);
      while ((code & bit) != 0) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;

      while ((code & ((1u << usedBits) - 1)) != pattern[level]) {
        --level;
        usedBits -= width[level];
      }
    }
  }
  return (y != 0 && longest != 1) ? TableBuild::Incomplete : TableBuild::Complete;
}

}  // namespace unzip
