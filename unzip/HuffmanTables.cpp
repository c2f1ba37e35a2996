// Decoding tables as chains of heap blocks, built by the shared algorithm of
// unzip/HuffmanTablesBuilder.h. Handles point past each block's header entry.
#include "unzip/HuffmanTables.h"

#include <algorithm>
#include <new>
#include <utility>

#include "unzip/HuffmanTablesBuilder.h"
#include "unzip/HuffmanTablesPacked.h"

namespace unzip {

const std::uint16_t BitMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                    0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                    0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

namespace {

TableBlockGate blockGate = nullptr;

DecodeEntry* ObtainBlock(std::size_t entryCount) {
  if (blockGate != nullptr && !blockGate(entryCount)) return nullptr;
  return new (std::nothrow) DecodeEntry[entryCount]();  // zero-filled
}

// The tables as a chain of heap blocks: a header entry (Value = entry count, SubTable = the
// next table of the same build) before each table's entries, linked into the caller's handle as
// they are made. (A handle local to the build made the loop that fills the entries slower by
// about an instruction per entry.)
class ChainSink {
 public:
  using Table = DecodeEntry*;

  explicit ChainSink(OwnedDecodeTable& handle) : handle_(handle), link_(handle.RootLink()) {}

  void Discard() {
    handle_.Reset();
    link_ = handle_.RootLink();
  }

  bool NewTable(int width, Table& table) {
    const std::size_t entries = std::size_t{1} << width;
    DecodeEntry* block = ObtainBlock(entries + 1);
    if (block == nullptr) return false;
    block->Value = static_cast<std::uint16_t>(entries);
    table = block + 1;
    *link_ = table;
    link_ = &block->SubTable;
    return true;
  }

  void Link(Table parent, std::uint32_t index, int parentWidth, Table child, int width) {
    DecodeEntry& link = parent[index];
    link.Op = static_cast<std::uint8_t>(16 + width);
    link.Bits = static_cast<std::uint8_t>(parentWidth);
    link.SubTable = child;
  }

  void Fill(Table table, std::uint32_t first, std::uint32_t step, std::uint32_t end,
            const DecodeEntry& entry) {
    for (std::uint32_t index = first; index < end; index += step) table[index] = entry;
  }

  void Double(Table table, std::uint32_t n) { std::copy(table, table + n, table + n); }

 private:
  OwnedDecodeTable& handle_;
  DecodeEntry** link_;
};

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

bool PackedTableStore::Reserve(std::size_t n) {
  // Room for a dynamic block's literal/length and distance tables as deflate streams usually
  // have them, so that most members allocate once.
  std::size_t capacity = capacity_ == 0 ? 2048 : 2 * capacity_;
  while (capacity - size_ < n) capacity *= 2;
  std::unique_ptr<PackedEntry[]> entries(new (std::nothrow) PackedEntry[capacity]);
  if (entries == nullptr) return false;
  std::copy(entries_.get(), entries_.get() + size_, entries.get());
  entries_ = std::move(entries);
  capacity_ = capacity;
  return true;
}

TableBuild BuildDecodeTable(const std::uint16_t* Lengths, std::uint16_t Count,
                            std::uint16_t SimpleCount, const std::uint16_t* BaseTable,
                            const std::uint16_t* ExtraTable, OwnedDecodeTable& Table,
                            std::int32_t& LookupBits) {
  ChainSink sink(Table);
  return BuildTables(Lengths, Count, SimpleCount, BaseTable, ExtraTable, sink, LookupBits);
}

}  // namespace unzip
