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

// Releases the chain of tables that starts at a handle; nullptr does nothing.
void FreeDecodeTable(DecodeTable Table);

// Owns the chain of one build and frees it on every way out of its scope.
class OwnedDecodeTable {
 public:
  OwnedDecodeTable() = default;
  ~OwnedDecodeTable() { FreeDecodeTable(root_); }
  OwnedDecodeTable(const OwnedDecodeTable&) = delete;
  OwnedDecodeTable& operator=(const OwnedDecodeTable&) = delete;

  const DecodeEntry* Root() const { return root_; }
  // Frees the chain held; the handle is then empty.
  void Reset() {
    FreeDecodeTable(root_);
    root_ = nullptr;
  }
  // The slot a build links its first table into: every table made after it hangs off that
  // table's header, so the whole chain is freed with this handle.
  DecodeEntry** RootLink() { return &root_; }

 private:
  DecodeTable root_ = nullptr;
};

// What a build gave. Only Complete and Incomplete leave a chain in the handle; the others leave
// it empty. Inflate passes the values 1 and 3 on as its result.
enum class TableBuild : std::int32_t {
  Complete = 0,     // tables made; or every length is 0 (no table, LookupBits 0)
  Incomplete = 1,   // fewer codes than the code space holds: the unused codes decode as invalid
  BadLengths = 2,   // a length above 16, too many codes, or a base or extra table missing
  OutOfMemory = 3,  // a table block could not be obtained
};

inline bool HasTables(TableBuild outcome) {
  return outcome == TableBuild::Complete || outcome == TableBuild::Incomplete;
}

// Builds the decoding tables of the code given by Lengths[0..Count) into Table, freeing what it
// held before. LookupBits is the root width wanted on entry and the width used on return.
TableBuild BuildDecodeTable(const std::uint16_t* Lengths, std::uint16_t Count,
                            std::uint16_t SimpleCount, const std::uint16_t* BaseTable,
                            const std::uint16_t* ExtraTable, OwnedDecodeTable& Table,
                            std::int32_t& LookupBits);

// Asked before each table block is obtained, with the block's entry count (header included);
// false makes that allocation fail as if memory had run out. nullptr: always allow. Lets tests
// reach OutOfMemory. Returns the previous gate.
using TableBlockGate = bool (*)(std::size_t entryCount);
TableBlockGate SetTableBlockGate(TableBlockGate gate);

}  // namespace unzip
