// Makes imploded data (ZIP compression method 6, application note section 5.3) for tests:
// the stored trees, then literals and matches coded with them. Independent of the engine:
// the canonical codes are computed here from the code lengths, and the format's inverted
// code bits are written explicitly.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/engine/BitWriter.h"

namespace testing_support {

// General-purpose flag bits that select the variant.
inline constexpr std::uint16_t kImplode8K = 2;
inline constexpr std::uint16_t kImplodeLiteralTree = 4;

// Code lengths (1..16) of the trees a member stores; `literal` is empty without a literal tree.
struct ImplodeTrees {
  std::vector<std::uint8_t> literal;   // 256 entries
  std::vector<std::uint8_t> length;    // 64 entries
  std::vector<std::uint8_t> distance;  // 64 entries
};

// One tree as stored: a count byte, then runs of up to 16 equal lengths, one byte each.
std::vector<std::uint8_t> StoreCodeLengths(const std::vector<std::uint8_t>& lengths);

// Lengths of a complete prefix code over all symbols whose lengths follow the symbols'
// frequencies (every symbol gets a code; none is longer than 16 bits).
std::vector<std::uint8_t> CodeLengthsFor(const std::vector<std::uint32_t>& frequencies);

class ImplodeWriter {
 public:
  // Writes the stored trees at once; `trees` must hold the trees that `flags` asks for.
  ImplodeWriter(std::uint16_t flags, const ImplodeTrees& trees);

  std::uint32_t MinMatch() const { return literalTree_ ? 3 : 2; }
  std::uint32_t MaxMatch() const { return MinMatch() + 63 + 255; }
  std::uint32_t Dictionary() const { return eightK_ ? 8192 : 4096; }

  ImplodeWriter& Literal(std::uint8_t byte);
  // distance 1..Dictionary(), length MinMatch()..MaxMatch().
  ImplodeWriter& Match(std::uint32_t distance, std::uint32_t length);
  // The parts of a match, for streams that no compressor would make.
  ImplodeWriter& LengthSymbol(unsigned symbol);
  ImplodeWriter& DistanceSymbol(unsigned symbol);
  BitWriter& Bits() { return bits_; }

  // Trees and codes; the last byte is padded with zero bits.
  std::vector<std::uint8_t> Finish() const;

 private:
  struct Code {
    std::uint32_t bits;
    int length;
  };
  static std::vector<Code> CanonicalCodes(const std::vector<std::uint8_t>& lengths);
  void Put(const Code& code);

  bool eightK_;
  bool literalTree_;
  std::vector<std::uint8_t> stored_;
  std::vector<Code> literal_, length_, distance_;
  BitWriter bits_;
};

// Greedy LZ77 encoding of `data` in the variant that `flags` selects. With no trees given,
// trees are made from the frequencies of the symbols used.
std::vector<std::uint8_t> Implode(const std::vector<std::uint8_t>& data, std::uint16_t flags,
                                  const ImplodeTrees* trees = nullptr);

}  // namespace testing_support
