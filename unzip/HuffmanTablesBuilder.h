// The algorithm that builds multi-level decoding tables for canonical prefix codes (RFC 1951,
// section 3.2.2), as used by deflate and by the implode format's Shannon-Fano trees. It decides
// the tables' widths and fills their entries; where they live is the sink's business:
//
//   typename Sink::Table                  names one table of the build
//   void Discard()                        drops every table the build made
//   bool NewTable(int width, Table& t)    a zero-filled table of 2^width entries, linked into the
//                                         build after the tables made before it; false when
//                                         none can be had
//   void Link(Table parent, std::uint32_t index, int parentWidth, Table child, int width)
//                                         the entry at index of parent leads to child
//   void Fill(Table t, std::uint32_t first, std::uint32_t step, std::uint32_t end,
//             const DecodeEntry& entry)   entry at every index from first in steps of step
//                                         below end, the table's entry count
//   void Double(Table t, std::uint32_t n) entries n..2n-1 of t become copies of entries 0..n-1
//
// The chain of heap blocks of BuildDecodeTable (unzip/HuffmanTables.h) is one sink; Inflate's
// packed tables (unzip/HuffmanTablesPacked.h) are another, so both hold the same tables.
#pragma once

#include <cstdint>
#include <type_traits>

#include "unzip/HuffmanTables.h"

namespace unzip {

// The code after `code` among codes of `length` bits, bit-reversed (first bit lowest) as the
// tables index them: an increment from the top bit down.
constexpr std::uint32_t NextCode(std::uint32_t code, int length) {
  std::uint32_t bit = 1u << (length - 1);
  while ((code & bit) != 0) {
    code ^= bit;
    bit >>= 1;
  }
  return code ^ bit;
}

template <class Sink>
constexpr TableBuild BuildTables(const std::uint16_t* Lengths, std::uint16_t Count,
                                 std::uint16_t SimpleCount, const std::uint16_t* BaseTable,
                                 const std::uint16_t* ExtraTable, Sink& sink,
                                 std::int32_t& LookupBits) {
  constexpr int kMaxCodeLength = 16;
  constexpr int kMaxValues = 288;
  using Table = typename Sink::Table;
  // A build that fails after making tables drops them.
  const auto fail = [&sink](TableBuild outcome) {
    sink.Discard();
    return outcome;
  };

  // Whatever the outcome, no table of an earlier build stays in the sink.
  sink.Discard();
  if (Count > kMaxValues) {
    LookupBits = 0;
    return TableBuild::BadLengths;
  }
  // A table that starts before the end code's length never reaches past it, so that the end
  // code is always found within one table.
  const int endLength = Count > 256 ? Lengths[256] : kMaxCodeLength;

  // The lengths ORed together show one of 32 or more; the count, into a slot for every length
  // below 32, shows the others too long. The count and the sort are unrolled: a dynamic block's
  // tables are built anew for every block, and these loops' own steps took about as many
  // instructions as their bodies.
  std::uint16_t anyBits = 0;
  for (int i = 0; i < Count; ++i) anyBits |= Lengths[i];
  if (anyBits >= 32) {
    LookupBits = 0;
    return TableBuild::BadLengths;
  }
  std::uint16_t counts[32] = {};
#pragma GCC unroll 8
  for (int i = 0; i < Count; ++i) ++counts[Lengths[i]];
  for (int j = kMaxCodeLength + 1; j < 32; ++j) {
    if (counts[j] != 0) {
      LookupBits = 0;
      return TableBuild::BadLengths;
    }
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

  const int valueCount = Count - counts[0];
  // The values of unused codes (length 0) go after the others, where no code takes them, so
  // that the sort needs no test.
  int offset[kMaxCodeLength + 2] = {valueCount};
  for (int j = 1; j < longest; ++j) offset[j + 1] = offset[j] + counts[j];
  std::uint16_t sorted[kMaxValues];
#pragma GCC unroll 8
  for (int i = 0; i < Count; ++i) sorted[offset[Lengths[i]]++] = static_cast<std::uint16_t>(i);

  // Levels are indexed from 1 so that level 0 stands for "above the root" (width 0).
  int width[kMaxCodeLength + 2] = {};
  Table table[kMaxCodeLength + 2] = {};
  std::uint16_t pattern[kMaxCodeLength + 2] = {};
  int level = 0;           // current table level; 0 = none made yet
  int usedBits = 0;        // index bits consumed by the levels above the current one
  std::uint32_t code = 0;  // the current code, bit-reversed (first bit lowest)
  int next = 0;            // next position in sorted
  // GCC's sanitizer builds cannot compare a global's address with null in a constant expression;
  // a build at compile time that lacks the tables fails where it reads them. Not const: a const
  // bool's initializer would be evaluated as a constant, where the test is always false.
  bool tablesMissing =
      !std::is_constant_evaluated() && (BaseTable == nullptr || ExtraTable == nullptr);

  // The entry of the next code of `bits` bits in this table, in the order of the sorted values;
  // the filler codes after them are invalid, with the value of the code before. False when a
  // non-simple value has no tables to take it from.
  const auto NextEntry = [&](int bits, DecodeEntry& entry) {
    entry.Bits = static_cast<std::uint8_t>(bits);
    if (next >= valueCount) {
      // The last value's: its base value, if it has one, was read without failing.
      const std::uint16_t last = sorted[valueCount - 1];
      entry.Op = OpInvalid;
      entry.Value = last < SimpleCount ? last : BaseTable[last - SimpleCount];
      return true;
    }
    const std::uint16_t value = sorted[next++];
    if (value < SimpleCount) {
      entry.Op = value < 256 ? OpLiteral : OpEndOfBlock;
      entry.Value = value;
    } else {
      if (tablesMissing) return false;
      entry.Op = static_cast<std::uint8_t>(ExtraTable[value - SimpleCount] & 0xFF);
      entry.Value = BaseTable[value - SimpleCount];
    }
    return true;
  };

  // The root and the codes that end in it (no longer than LookupBits), the codes of each length
  // written to the root's first 2^length entries, which are then doubled to the next length's
  // width: the same entries as a fill of each code at every step of 2^length. A code with extra
  // bits may take a different entry for each of their values in the root's full width, so it
  // is filled there once the doubling is done.
  ++level;
  width[level] = LookupBits;
  if (!sink.NewTable(LookupBits, table[level])) return fail(TableBuild::OutOfMemory);
  struct LaterFill {
    std::uint32_t code;
    DecodeEntry entry;
  };
  LaterFill later[kMaxValues];
  int laterCount = 0;
  int length = shortest;
  for (; length <= LookupBits; ++length) {
    if (length > shortest) sink.Double(table[level], 1u << (length - 1));
    for (int remaining = counts[length]; remaining > 0; --remaining) {
      DecodeEntry entry{};
      if (!NextEntry(length, entry)) return fail(TableBuild::BadLengths);
      if (entry.Op != 0 && entry.Op < OpEndOfBlock) {
        later[laterCount++] = {code, entry};
      } else {
        sink.Fill(table[level], code, 1u << length, 1u << length, entry);
      }
      code = NextCode(code, length);
    }
  }
  for (int i = 0; i < laterCount; ++i) {
    sink.Fill(table[level], later[i].code, 1u << later[i].entry.Bits, 1u << LookupBits,
              later[i].entry);
  }

  for (; length <= longest; ++length) {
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

        if (!sink.NewTable(bits, table[level])) return fail(TableBuild::OutOfMemory);
        width[level] = bits;

        if (level > 1) {
          pattern[level] = static_cast<std::uint16_t>(code);
          const std::uint32_t parentIndex =
              (code & ((1u << usedBits) - 1)) >> (usedBits - width[level - 1]);
          if (parentIndex >= (1u << width[level - 1])) return fail(TableBuild::BadLengths);
          sink.Link(table[level - 1], parentIndex, width[level - 1], table[level], bits);
        }
      }

      DecodeEntry entry{};
      if (!NextEntry(length - usedBits, entry)) return fail(TableBuild::BadLengths);
      sink.Fill(table[level], code >> usedBits, 1u << (length - usedBits), 1u << width[level],
                entry);

      code = NextCode(code, length);

      while ((code & ((1u << usedBits) - 1)) != pattern[level]) {
        --level;
        usedBits -= width[level];
      }
    }
  }
  return (y != 0 && longest != 1) ? TableBuild::Incomplete : TableBuild::Complete;
}

}  // namespace unzip
