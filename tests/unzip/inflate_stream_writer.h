// Writes deflate streams (RFC 1951) symbol by symbol, for inputs that no compressor would make,
// and keeps the bytes that a correct decoder must produce from them.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/engine/BitWriter.h"

namespace inflate_testing {

// Lengths and distances of RFC 1951, section 3.2.5, derived from the rule that the section's
// table follows (extra bits grow by one every four length codes and every two distance codes),
// so that the tests do not lean on the decoder's own tables.
struct CodeRange {
  std::uint32_t base;
  int extraBits;
};

inline std::array<CodeRange, 29> LengthRanges() {
  std::array<CodeRange, 29> ranges{};
  std::uint32_t base = 3;
  for (int i = 0; i < 28; ++i) {
    const int extra = i < 8 ? 0 : (i - 4) / 4;
    ranges[i] = {base, extra};
    base += 1u << extra;
  }
  ranges[28] = {258, 0};
  return ranges;
}

// With Deflate64's codes 30 and 31, which follow the same rule.
inline std::array<CodeRange, 32> DistanceRanges() {
  std::array<CodeRange, 32> ranges{};
  std::uint32_t base = 1;
  for (int i = 0; i < 32; ++i) {
    const int extra = i < 4 ? 0 : (i - 2) / 2;
    ranges[i] = {base, extra};
    base += 1u << extra;
  }
  return ranges;
}

// Canonical codes for a list of code lengths (RFC 1951, section 3.2.2).
inline std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[17] = {};
  for (int length : lengths) ++count[length];
  count[0] = 0;
  std::uint32_t next[17] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + static_cast<std::uint32_t>(count[bits - 1])) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

// The fixed literal/length lengths of RFC 1951, section 3.2.6.
inline std::vector<int> FixedLiteralLengths() {
  std::vector<int> lengths(288, 8);
  for (int i = 144; i < 256; ++i) lengths[i] = 9;
  for (int i = 256; i < 280; ++i) lengths[i] = 7;
  return lengths;
}

// One symbol of a dynamic block's code length sequence: 0..15 a length, 16..18 a repeat or a
// zero run with its extra-bit value.
struct LengthSymbol {
  int symbol;
  std::uint32_t extra = 0;
};

class StreamWriter {
 public:
  StreamWriter& StoredBlock(bool last, const std::vector<std::uint8_t>& bytes) {
    const auto length = static_cast<std::uint16_t>(bytes.size());
    return StoredBlockFields(last, length, static_cast<std::uint16_t>(~length), bytes);
  }

  // A stored block with the length and complement fields as given.
  StreamWriter& StoredBlockFields(bool last, std::uint16_t length, std::uint16_t complement,
                                  const std::vector<std::uint8_t>& bytes) {
    bits_.Bits(last ? 1 : 0, 1).Bits(0, 2).AlignToByte();
    bits_.Bits(length, 16).Bits(complement, 16).Bytes(bytes);
    expected_.insert(expected_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  StreamWriter& FixedBlock(bool last) {
    bits_.Bits(last ? 1 : 0, 1).Bits(1, 2);
    UseCodes(FixedLiteralLengths(), std::vector<int>(32, 5));
    return *this;
  }

  // A dynamic block header whose lengths are sent with zero runs (codes 17 and 18), which may
  // cross from the literal/length lengths into the distance lengths.
  StreamWriter& DynamicBlock(bool last, const std::vector<int>& literalLengths,
                             const std::vector<int>& distanceLengths) {
    std::vector<int> all = literalLengths;
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    return DynamicBlockRaw(last, static_cast<int>(literalLengths.size()),
                           static_cast<int>(distanceLengths.size()), CompleteCodeLengthCode(),
                           EncodeLengths(all), literalLengths, distanceLengths);
  }

  // Lengths as code length symbols: zero runs of 11 or more as code 18, of 3 to 10 as code 17,
  // everything else one by one.
  static std::vector<LengthSymbol> EncodeLengths(const std::vector<int>& lengths,
                                                 std::size_t from = 0) {
    std::vector<LengthSymbol> sequence;
    std::size_t i = from;
    while (i < lengths.size()) {
      std::size_t run = 0;
      while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138) ++run;
      if (run >= 11) {
        sequence.push_back({18, static_cast<std::uint32_t>(run - 11)});
      } else if (run >= 3) {
        sequence.push_back({17, static_cast<std::uint32_t>(run - 3)});
      } else {
        sequence.push_back({lengths[i]});
        run = 1;
      }
      i += run;
    }
    return sequence;
  }

  // A dynamic block header written field by field: HLIT and HDIST from the counts, all 19 code
  // length code lengths (in the order of RFC 1951, section 3.2.7), then the sequence. The codes
  // that the block's data will use are given separately, as the sequence may be malformed.
  StreamWriter& DynamicBlockRaw(bool last, int literalCount, int distanceCount,
                                const std::vector<int>& codeLengthLengths,
                                const std::vector<LengthSymbol>& sequence,
                                const std::vector<int>& literalLengths,
                                const std::vector<int>& distanceLengths) {
    static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    bits_.Bits(last ? 1 : 0, 1).Bits(2, 2);
    bits_.Bits(static_cast<std::uint32_t>(literalCount - 257), 5);
    bits_.Bits(static_cast<std::uint32_t>(distanceCount - 1), 5);
    bits_.Bits(19 - 4, 4);
    for (int index : kOrder) bits_.Bits(static_cast<std::uint32_t>(codeLengthLengths[index]), 3);
    const std::vector<std::uint32_t> codes = CanonicalCodes(codeLengthLengths);
    static const int kExtraBits[3] = {2, 3, 7};
    for (const LengthSymbol& s : sequence) {
      bits_.Code(codes[s.symbol], codeLengthLengths[s.symbol]);
      if (s.symbol >= 16) bits_.Bits(s.extra, kExtraBits[s.symbol - 16]);
    }
    UseCodes(literalLengths, distanceLengths);
    return *this;
  }

  StreamWriter& Literal(std::uint8_t byte) {
    expected_.push_back(byte);
    return Symbol(byte);
  }

  StreamWriter& Literals(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t byte : bytes) Literal(byte);
    return *this;
  }

  StreamWriter& EndOfBlock() { return Symbol(256); }

  // Writes Deflate64 from here on: length code 285 stands for lengths 3 to 65538 with 16 extra
  // bits, and 258 takes code 284; distance codes 30 and 31 reach 65536; a window of 64 KiB.
  StreamWriter& Deflate64() {
    deflate64_ = true;
    return *this;
  }

  // A back-reference; a distance beyond the output so far reads the zeros the window starts
  // with. In Deflate64, lengths above 258 take code 285.
  StreamWriter& Match(std::uint32_t length, std::uint32_t distance) {
    static const std::array<CodeRange, 29> lengths = LengthRanges();
    static const std::array<CodeRange, 32> distances = DistanceRanges();
    if (deflate64_ && length > 258) {
      Symbol(285);
      bits_.Bits(length - 3, 16);
    } else {
      int l = 28;
      while (l > 0 && (lengths[l].base > length || (l == 28 && (length != 258 || deflate64_)))) {
        --l;
      }
      Symbol(257 + l);
      bits_.Bits(length - lengths[l].base, lengths[l].extraBits);
    }
    int d = deflate64_ ? 31 : 29;
    while (distances[d].base > distance) --d;
    DistanceSymbol(d);
    bits_.Bits(distance - distances[d].base, distances[d].extraBits);
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::size_t size = expected_.size();
      expected_.push_back(size >= distance ? expected_[size - distance] : 0);
    }
    return *this;
  }

  // Raw symbols of the current block's codes, with no effect on the expected output.
  StreamWriter& Symbol(int symbol) {
    assert(literalLengths_[symbol] != 0);
    bits_.Code(literalCodes_[symbol], literalLengths_[symbol]);
    return *this;
  }
  StreamWriter& DistanceSymbol(int symbol) {
    assert(distanceLengths_[symbol] != 0);
    bits_.Code(distanceCodes_[symbol], distanceLengths_[symbol]);
    return *this;
  }

  testing_support::BitWriter& Bits() { return bits_; }
  const std::vector<std::uint8_t>& Data() const { return bits_.Data(); }
  const std::vector<std::uint8_t>& Expected() const { return expected_; }

  // 19 code length code lengths that make a complete code: 13 codes of 4 bits, 6 of 5.
  static std::vector<int> CompleteCodeLengthCode() {
    std::vector<int> lengths(19, 4);
    for (int i : {13, 14, 15, 16, 17, 18}) lengths[i] = 5;
    return lengths;
  }

 private:
  void UseCodes(std::vector<int> literalLengths, std::vector<int> distanceLengths) {
    literalLengths_ = std::move(literalLengths);
    distanceLengths_ = std::move(distanceLengths);
    literalCodes_ = CanonicalCodes(literalLengths_);
    distanceCodes_ = CanonicalCodes(distanceLengths_);
  }

  testing_support::BitWriter bits_;
  std::vector<std::uint8_t> expected_;
  bool deflate64_ = false;
  std::vector<int> literalLengths_, distanceLengths_;
  std::vector<std::uint32_t> literalCodes_, distanceCodes_;
};

}  // namespace inflate_testing
