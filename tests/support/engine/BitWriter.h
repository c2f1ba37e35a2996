// Builds bit streams the way the engine's decoders read them: bits are packed into bytes least
// significant bit first, bytes in order (RFC 1951, section 3.1.1). Lets tests hand-make inputs
// that no compressor would produce.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

class BitWriter {
 public:
  // Appends the low `count` bits of value, least significant bit first (header fields and the
  // extra bits of lengths and distances are packed this way).
  BitWriter& Bits(std::uint32_t value, int count) {
    assert(count >= 0 && count <= 32);
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1u);
    return *this;
  }

  // Appends a prefix code of `length` bits given most significant bit first, the order in which
  // Huffman codes are packed.
  BitWriter& Code(std::uint32_t code, int length) {
    assert(length >= 0 && length <= 32);
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1u);
    return *this;
  }

  // Zero bits up to the next byte boundary.
  BitWriter& AlignToByte() {
    while (bitLength_ % 8 != 0) PutBit(0);
    return *this;
  }

  // Whole bytes; the stream must be at a byte boundary.
  BitWriter& Bytes(const std::vector<std::uint8_t>& bytes) {
    assert(bitLength_ % 8 == 0);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    bitLength_ += 8 * bytes.size();
    return *this;
  }

  std::size_t BitLength() const { return bitLength_; }

  // The stream so far; a last partial byte is padded with zero bits.
  const std::vector<std::uint8_t>& Data() const { return bytes_; }

 private:
  void PutBit(std::uint32_t bit) {
    if (bitLength_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << (bitLength_ % 8)));
    ++bitLength_;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t bitLength_ = 0;
};

}  // namespace testing_support
