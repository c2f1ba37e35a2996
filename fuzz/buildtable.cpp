// Fuzz target: building decoding tables from arbitrary code lengths, walking them and freeing
// them.
//
// Input layout: byte 0 the requested root width (low 5 bits) and, in its top 3 bits, whether
// and where a table block is refused (0: never; n: the (4n)-th block); byte 1 the count of simple
// values as a fraction of the value count; then one byte per code length (mod 18, so that a
// length above 16 turns up now and then); the last up to 64 bytes also serve as bit strings for
// walks.
#include <cstdint>
#include <cstdlib>

#include "unzip/HuffmanTables.h"

namespace {

int blocksAsked = 0;
int refuseAt = 0;

bool Gate(std::size_t) {
  return ++blocksAsked != refuseAt;
}

// The walk a decoder makes; every link must lead to a table, and no walk may take more than
// 16 bits.
void Walk(const unzip::DecodeEntry* root, int lookupBits, std::uint32_t bits) {
  const unzip::DecodeEntry* e = &root[bits & unzip::BitMasks[lookupBits]];
  int consumed = 0;
  while (e->Op > 16 && e->Op != unzip::OpInvalid) {
    const int width = e->Op - 16;
    if (e->SubTable == nullptr || width > 16) std::abort();
    bits >>= e->Bits;
    consumed += e->Bits;
    e = &e->SubTable[bits & unzip::BitMasks[width]];
  }
  consumed += e->Bits;
  if (consumed > 16) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::uint16_t lengths[288];
  std::uint16_t base[288];
  std::uint16_t extra[288];
  const std::size_t count = size - 2 > 288 ? 288 : size - 2;
  for (std::size_t i = 0; i < count; ++i) {
    lengths[i] = data[2 + i] % 18;
    base[i] = static_cast<std::uint16_t>(i * 7);
    extra[i] = static_cast<std::uint16_t>(data[2 + i] % 16 == 15 ? 99 : data[2 + i] % 15);
  }
  std::int32_t lookupBits = data[0] & 0x1F;
  const auto simpleCount = static_cast<std::uint16_t>(data[1] * (count + 1) / 256);

  blocksAsked = 0;
  refuseAt = (data[0] >> 5) * 4;
  unzip::SetTableBlockGate(&Gate);
  unzip::OwnedDecodeTable table;
  const unzip::TableBuild result = unzip::BuildDecodeTable(
      lengths, static_cast<std::uint16_t>(count), simpleCount, base, extra, table, lookupBits);
  unzip::SetTableBlockGate(nullptr);

  if (unzip::HasTables(result)) {
    if (table.Root() != nullptr) {
      if (lookupBits < 1 || lookupBits > 16) std::abort();
      const std::size_t tail = size > 64 ? size - 64 : 0;
      for (std::size_t i = tail; i + 3 < size; ++i) {
        const std::uint32_t bits = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
        Walk(table.Root(), lookupBits, bits);
      }
    }
  } else if ((result != unzip::TableBuild::BadLengths &&
              result != unzip::TableBuild::OutOfMemory) ||
             table.Root() != nullptr) {
    std::abort();  // a failed build leaves nothing behind
  }
  return 0;
}
