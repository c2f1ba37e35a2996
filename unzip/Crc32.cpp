// The CRC-32's table code and the choice between it and folding.
#include "unzip/Crc32.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace unzip {

namespace {

// Eight tables for eight bytes a step ("slicing by eight"): entry n of table k is the register
// after the byte n and then k zero bytes went through it, so eight lookups combine eight bytes
// at once. Table 0 is the byte table, shifted bit by bit through the reflected polynomial.
using CrcSlices = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcSlices MakeCrcSlices() {
  CrcSlices slices{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    slices[0][n] = crc;
  }
  for (std::size_t k = 1; k < slices.size(); ++k)
    for (std::size_t n = 0; n < 256; ++n)
      slices[k][n] = (slices[k - 1][n] >> 8) ^ slices[0][slices[k - 1][n] & 0xFFu];
  return slices;
}

constexpr CrcSlices kCrcSlices = MakeCrcSlices();
static_assert(kCrcSlices[0][0] == 0x00000000u && kCrcSlices[0][1] == 0x77073096u &&
              kCrcSlices[0][255] == 0x2D02EF8Du);

std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace

const std::array<std::uint32_t, 256>& CrcTable = kCrcSlices[0];

std::uint32_t AdvanceCrcByTable(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  const CrcSlices& s = kCrcSlices;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint32_t low = LittleEndian32(data + i) ^ crc;
    const std::uint32_t high = LittleEndian32(data + i + 4);
    crc = s[7][low & 0xFFu] ^ s[6][(low >> 8) & 0xFFu] ^ s[5][(low >> 16) & 0xFFu] ^
          s[4][low >> 24] ^ s[3][high & 0xFFu] ^ s[2][(high >> 8) & 0xFFu] ^
          s[1][(high >> 16) & 0xFFu] ^ s[0][high >> 24];
  }
  for (; i < count; ++i) crc = s[0][(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

std::uint32_t AdvanceCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  if (count >= kCrcWideFoldingMinimum && CrcWideFoldingAvailable()) {
    return AdvanceCrcByWideFolding(crc, data, count);
  }
  if (count >= kCrcAvx2FoldingMinimum && CrcAvx2FoldingAvailable()) {
    return AdvanceCrcByAvx2Folding(crc, data, count);
  }
  if (count >= kCrcFoldingMinimum && CrcAvxFoldingAvailable()) {
    return AdvanceCrcByAvxFolding(crc, data, count);
  }
  if (count >= kCrcFoldingMinimum && CrcFoldingAvailable()) {
    return AdvanceCrcByFolding(crc, data, count);
  }
  return AdvanceCrcByTable(crc, data, count);
}

void ResetCrc(std::uint32_t& crc) {
  crc = 0xFFFFFFFFu;
}

void UpdateCrc(std::uint32_t& crc, const std::uint8_t* data, std::uint16_t count) {
  crc = AdvanceCrc(crc, data, count);
}

void FinishCrc(std::uint32_t& crc) {
  crc = ~crc;
}

}  // namespace unzip
