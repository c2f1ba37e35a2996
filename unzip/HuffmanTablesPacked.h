// Decoding tables with 32-bit entries in one array, for codes of at most 15 bits (deflate's):
// the same tables as the chain of BuildDecodeTable (the same root width, the same tables below
// it, the same entries), built by the same algorithm (unzip/HuffmanTablesBuilder.h). A build's
// tables follow one another from its root; a link holds its table's offset from the root.
//
// An entry, so that one lookup gives what the decoder needs of a literal or a length:
//   bits  0..5   the bits to drop for it: its code's bits in this table and, for a non-simple
//                code, its extra bits too (at most 15 + 13); for a link, the bits of this table
//   bit  7       a literal (OpLiteral); bits 6 and 7 leave a bit count taken modulo 64 as it is
//   bits  8..15  of a literal: its low byte, so that it is stored without a shift
//   bits  8..11  of any other entry: for a non-simple code whose extra bits reach past this
//                table's index, its code's bits in this table: the extra bits are still to be
//                read from the bits after them; 0 for every other code, or, in tables built
//                with CodeBitsField::Always, the bits to drop for every non-simple code. For a
//                link, the width of the table it leads to.
//   bit  13      the end code (OpEndOfBlock), in an entry that is not a literal
//   bit  14      a link to a table below, in an entry that is not a literal
//   bit  15      an invalid code (OpInvalid), in an entry that is not a literal
//   bits 16..31  its value (a literal, the end code's value, a base value and, where the extra
//                bits lie within the index, their value added; for an invalid code the value the
//                builder gave it); for a link, the offset of its table
// So a literal's flag is tested before any other. A non-simple code whose extra bits lie within
// the index has one entry for each value of them, where the chain has one for the code.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "unzip/HuffmanTables.h"

namespace unzip {

using PackedEntry = std::uint32_t;

inline constexpr PackedEntry kPackedLiteral = 1u << 7;
inline constexpr PackedEntry kPackedEndOfBlock = 1u << 13;
inline constexpr PackedEntry kPackedLink = 1u << 14;
inline constexpr PackedEntry kPackedInvalid = 1u << 15;
// Whatever is neither a literal nor a length or distance to decode at once, in an entry that is
// not a literal.
inline constexpr PackedEntry kPackedExceptional = kPackedEndOfBlock | kPackedLink | kPackedInvalid;
// The widest table and the farthest offset an entry can name.
inline constexpr int kPackedMaxWidth = 15;
inline constexpr std::size_t kPackedMaxOffset = 0xFFFF;

// Set when extra bits are still to be read after the code.
inline constexpr PackedEntry kPackedExtraFollows = 0xFu << 8;

// The bits to drop for an entry: its code's and any extra bits'; for a link, this table's.
constexpr std::uint32_t PackedDropBits(PackedEntry e) {
  return e & 0x3Fu;
}
// Whether an entry leads to a table below.
constexpr bool PackedIsLink(PackedEntry e) {
  return (e & (kPackedLiteral | kPackedLink)) == kPackedLink;
}
// Whether an entry is an invalid code.
constexpr bool PackedIsInvalid(PackedEntry e) {
  return (e & (kPackedLiteral | kPackedInvalid)) == kPackedInvalid;
}
// The code's own bits in this table, before any extra bits still to be read.
constexpr std::uint32_t PackedCodeBits(PackedEntry e) {
  return (e & kPackedLiteral) == 0 && (e & kPackedExtraFollows) != 0 ? (e >> 8) & 0xFu
                                                                     : PackedDropBits(e);
}
// The extra bits still to be read after the code's bits.
constexpr std::uint32_t PackedExtraBits(PackedEntry e) {
  return PackedDropBits(e) - PackedCodeBits(e);
}
// The width of the table a link leads to.
constexpr std::uint32_t PackedLinkWidth(PackedEntry e) {
  return (e >> 8) & 0xFu;
}
constexpr std::uint32_t PackedValue(PackedEntry e) {
  return e >> 16;
}

// Which non-simple codes carry their bits before any extra bits in entry bits 8..11: only those
// whose extra bits are still to be read, so that a test of the field tells whether any are; or
// every one (all its bits when no extra bits follow), so that its extra bits are the bits
// dropped for it shifted right by the field, with no test. PackedCodeBits reads either.
enum class CodeBitsField { WhenExtraFollows, Always };

// A table block entry of the chain (no link) in the packed form; for a non-simple code, its
// entry with the extra bits still to be read.
constexpr PackedEntry PackCode(const DecodeEntry& e, CodeBitsField field) {
  const PackedEntry value = PackedEntry{e.Value} << 16;
  switch (e.Op) {
    case OpLiteral:
      // Below 256: its value and its byte at once.
      assert(e.Value < 256);
      return PackedEntry{e.Value} * 0x10100u | kPackedLiteral | e.Bits;
    case OpEndOfBlock:
      return value | kPackedEndOfBlock | e.Bits;
    case OpInvalid:
      return value | kPackedInvalid | e.Bits;
    default:  // a non-simple code: Op is its extra-bit count
      return value | (e.Op != 0 || field == CodeBitsField::Always ? PackedEntry{e.Bits} << 8 : 0) |
             (e.Bits + e.Op);
  }
}

constexpr PackedEntry PackLink(std::uint32_t offset, int width, int parentWidth) {
  return (offset << 16) | kPackedLink | (static_cast<PackedEntry>(width) << 8) |
         static_cast<PackedEntry>(parentWidth);
}

// Storage of a fixed size, for tables built when the program is compiled.
template <std::size_t N>
struct PackedArray {
  std::array<PackedEntry, N> entries{};
  std::size_t size = 0;

  constexpr std::size_t Size() const { return size; }
  constexpr void Truncate(std::size_t n) { size = n; }
  constexpr bool Grow(std::size_t n) {
    if (n > N - size) return false;
    for (std::size_t i = size; i < size + n; ++i) entries[i] = 0;
    size += n;
    return true;
  }
  constexpr PackedEntry& operator[](std::size_t i) { return entries[i]; }
  constexpr const PackedEntry* Data() const { return entries.data(); }
};

// Storage on the heap that grows as builds need it and keeps its room for the next builds.
// Growing moves the entries: pointers into it hold until the next build.
class PackedTableStore {
 public:
  std::size_t Size() const { return size_; }
  void Truncate(std::size_t n) { size_ = n; }
  // False when no memory could be had.
  bool Grow(std::size_t n) {
    if (n > capacity_ - size_ && !Reserve(n)) return false;
    std::fill(entries_.get() + size_, entries_.get() + size_ + n, 0u);
    size_ += n;
    return true;
  }
  PackedEntry& operator[](std::size_t i) { return entries_[i]; }
  const PackedEntry* Data() const { return entries_.get(); }

 private:
  bool Reserve(std::size_t n);  // room for n entries more

  std::unique_ptr<PackedEntry[]> entries_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The sink of a packed build into a storage, from its current end.
template <class Storage>
class PackedSink {
 public:
  using Table = std::uint32_t;  // offset from the root

  constexpr explicit PackedSink(Storage& storage,
                                CodeBitsField field = CodeBitsField::WhenExtraFollows)
      : storage_(storage), root_(storage.Size()), field_(field) {}

  // Where the root table starts (after a build that made tables).
  constexpr std::size_t Root() const { return root_; }
  // The width of the widest table below the root; 0 when there is none.
  constexpr int WidestBelowRoot() const { return widestBelowRoot_; }

  constexpr void Discard() {
    storage_.Truncate(root_);
    widestBelowRoot_ = 0;
  }

  constexpr bool NewTable(int width, Table& table) {
    const std::size_t offset = storage_.Size() - root_;
    if (width > kPackedMaxWidth || offset > kPackedMaxOffset) return false;
    if (!storage_.Grow(std::size_t{1} << width)) return false;
    table = static_cast<Table>(offset);
    if (offset != 0 && width > widestBelowRoot_) widestBelowRoot_ = width;
    return true;
  }

  constexpr void Link(Table parent, std::uint32_t index, int parentWidth, Table child, int width) {
    storage_[root_ + parent + index] = PackLink(child, width, parentWidth);
  }

  constexpr void Double(Table table, std::uint32_t n) {
    PackedEntry* const at = &storage_[root_ + table];
    std::copy_n(at, n, at + n);
  }

  constexpr void Fill(Table table, std::uint32_t first, std::uint32_t step, std::uint32_t end,
                      const DecodeEntry& entry) {
    const std::size_t at = root_ + table;
    const std::uint32_t extra = entry.Op < OpEndOfBlock ? entry.Op : 0;
    if (extra == 0 || step << extra > end) {
      const PackedEntry packed = PackCode(entry, field_);
      for (std::uint32_t index = first; index < end; index += step) storage_[at + index] = packed;
      return;
    }
    // The extra bits lie within the index: an entry for each of their values, which takes them
    // with the code.
    const std::uint32_t stride = step << extra;
    PackedEntry packed = PackCode(entry, CodeBitsField::WhenExtraFollows) & ~kPackedExtraFollows;
    if (field_ == CodeBitsField::Always) packed |= (PackedEntry{entry.Bits} + extra) << 8;
    for (std::uint32_t value = 0; value < (1u << extra); ++value, packed += 1u << 16) {
      for (std::uint32_t index = first + value * step; index < end; index += stride)
        storage_[at + index] = packed;
    }
  }

 private:
  Storage& storage_;
  std::size_t root_;
  CodeBitsField field_;
  int widestBelowRoot_ = 0;
};

// Lets a root of `bits` index bits be looked up with `wanted` bits as well, when no table lies
// below it (then no code is longer than `bits`): the entries after it repeat it. The root must
// end the storage. False when that cannot be done.
template <class Storage>
constexpr bool WidenRoot(Storage& storage, std::size_t root, std::uint32_t bits,
                         std::uint32_t wanted) {
  if (bits == wanted) return true;
  const std::size_t entries = std::size_t{1} << bits;
  const std::size_t wide = std::size_t{1} << wanted;
  if (bits > wanted || storage.Size() != root + entries || !storage.Grow(wide - entries)) {
    return false;
  }
  // Doubled until wide enough, as PackedSink::Double doubles a table.
  PackedEntry* const at = &storage[root];
  for (std::size_t n = entries; n < wide; n *= 2) std::copy_n(at, n, at + n);
  return true;
}

}  // namespace unzip
