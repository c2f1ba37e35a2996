#include "tests/support/engine/ImplodeEncoder.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <queue>
#include <utility>

namespace testing_support {

std::vector<std::uint8_t> StoreCodeLengths(const std::vector<std::uint8_t>& lengths) {
  std::vector<std::uint8_t> runs;
  for (std::size_t i = 0; i < lengths.size();) {
    assert(lengths[i] >= 1 && lengths[i] <= 16);
    std::size_t run = 1;
    while (run < 16 && i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    runs.push_back(static_cast<std::uint8_t>(((run - 1) << 4) | (lengths[i] - 1u)));
    i += run;
  }
  assert(!runs.empty() && runs.size() <= 256);
  runs.insert(runs.begin(), static_cast<std::uint8_t>(runs.size() - 1));
  return runs;
}

std::vector<std::uint8_t> CodeLengthsFor(const std::vector<std::uint32_t>& frequencies) {
  assert(frequencies.size() >= 2);
  std::vector<std::uint64_t> weights(frequencies.begin(), frequencies.end());
  for (;;) {
    // Huffman's construction; every symbol takes part (weight at least 1), so the code is
    // complete over all of them.
    const std::size_t n = weights.size();
    std::vector<int> parent(2 * n, -1);
    using Node = std::pair<std::uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    for (std::size_t i = 0; i < n; ++i) queue.push({std::max<std::uint64_t>(weights[i], 1), i});
    int next = static_cast<int>(n);
    while (queue.size() > 1) {
      const Node a = queue.top();
      queue.pop();
      const Node b = queue.top();
      queue.pop();
      parent[a.second] = parent[b.second] = next;
      queue.push({a.first + b.first, next++});
    }
    std::vector<std::uint8_t> lengths(n);
    bool fits = true;
    for (std::size_t i = 0; i < n; ++i) {
      int depth = 0;
      for (int node = static_cast<int>(i); parent[node] >= 0; node = parent[node]) ++depth;
      fits = fits && depth <= 16;
      lengths[i] = static_cast<std::uint8_t>(depth);
    }
    if (fits) return lengths;
    for (auto& weight : weights) weight = weight / 2 + 1;  // flatter, so shallower
  }
}

std::vector<ImplodeWriter::Code> ImplodeWriter::CanonicalCodes(
    const std::vector<std::uint8_t>& lengths) {
  // Canonical assignment (RFC 1951, section 3.2.2): shorter codes first, equal lengths in
  // symbol order.
  std::uint32_t count[17] = {};
  for (std::uint8_t length : lengths) ++count[length];
  count[0] = 0;
  std::uint32_t next[17] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<Code> codes(lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    codes[i] = {next[lengths[i]]++, lengths[i]};
  }
  return codes;
}

ImplodeWriter::ImplodeWriter(std::uint16_t flags, const ImplodeTrees& trees)
    : eightK_((flags & kImplode8K) != 0), literalTree_((flags & kImplodeLiteralTree) != 0) {
  if (literalTree_) {
    assert(trees.literal.size() == 256);
    stored_ = StoreCodeLengths(trees.literal);
    literal_ = CanonicalCodes(trees.literal);
  }
  assert(trees.length.size() == 64 && trees.distance.size() == 64);
  for (const auto* lengths : {&trees.length, &trees.distance}) {
    const std::vector<std::uint8_t> runs = StoreCodeLengths(*lengths);
    stored_.insert(stored_.end(), runs.begin(), runs.end());
  }
  length_ = CanonicalCodes(trees.length);
  distance_ = CanonicalCodes(trees.distance);
}

void ImplodeWriter::Put(const Code& code) {
  // The format sends every code bit inverted, first bit first.
  bits_.Code(~code.bits & ((1u << code.length) - 1u), code.length);
}

ImplodeWriter& ImplodeWriter::Literal(std::uint8_t byte) {
  bits_.Bits(1, 1);
  if (literalTree_) {
    Put(literal_[byte]);
  } else {
    bits_.Bits(byte, 8);
  }
  return *this;
}

ImplodeWriter& ImplodeWriter::LengthSymbol(unsigned symbol) {
  Put(length_.at(symbol));
  return *this;
}

ImplodeWriter& ImplodeWriter::DistanceSymbol(unsigned symbol) {
  Put(distance_.at(symbol));
  return *this;
}

ImplodeWriter& ImplodeWriter::Match(std::uint32_t distance, std::uint32_t length) {
  assert(distance >= 1 && distance <= Dictionary());
  assert(length >= MinMatch() && length <= MaxMatch());
  const int lowBits = eightK_ ? 7 : 6;
  bits_.Bits(0, 1);
  bits_.Bits(distance - 1, lowBits);
  DistanceSymbol((distance - 1) >> lowBits);
  const std::uint32_t excess = length - MinMatch();
  LengthSymbol(std::min<std::uint32_t>(excess, 63));
  if (excess >= 63) bits_.Bits(excess - 63, 8);
  return *this;
}

std::vector<std::uint8_t> ImplodeWriter::Finish() const {
  std::vector<std::uint8_t> out = stored_;
  out.insert(out.end(), bits_.Data().begin(), bits_.Data().end());
  return out;
}

namespace {

struct Token {
  std::uint32_t distance;  // 0: a literal
  std::uint32_t length;    // the literal byte when distance is 0
};

std::vector<Token> Tokenize(const std::vector<std::uint8_t>& data, std::uint32_t minMatch,
                            std::uint32_t maxMatch, std::uint32_t dictionary) {
  constexpr std::size_t kHashSize = 1 << 15;
  constexpr int kMaxChain = 128;
  std::vector<std::int64_t> head(kHashSize, -1);
  std::vector<std::int64_t> previous(data.size(), -1);
  auto hash = [&](std::size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHashSize - 1);
  };
  auto insert = [&](std::size_t i) {
    if (i + 2 >= data.size()) return;
    const std::size_t h = hash(i);
    previous[i] = head[h];
    head[h] = static_cast<std::int64_t>(i);
  };

  std::vector<Token> tokens;
  for (std::size_t i = 0; i < data.size();) {
    std::uint32_t bestLength = 0, bestDistance = 0;
    if (i + 2 < data.size()) {
      int chain = kMaxChain;
      for (std::int64_t j = head[hash(i)]; j >= 0 && chain-- > 0; j = previous[j]) {
        const std::size_t distance = i - static_cast<std::size_t>(j);
        if (distance > dictionary) break;
        std::uint32_t length = 0;
        while (length < maxMatch && i + length < data.size() &&
               data[j + length] == data[i + length]) {
          ++length;
        }
        if (length > bestLength) {
          bestLength = length;
          bestDistance = static_cast<std::uint32_t>(distance);
        }
      }
    }
    const std::size_t step = bestLength >= minMatch ? bestLength : 1;
    tokens.push_back(bestLength >= minMatch ? Token{bestDistance, bestLength} : Token{0, data[i]});
    for (std::size_t k = 0; k < step; ++k) insert(i + k);
    i += step;
  }
  return tokens;
}

}  // namespace

std::vector<std::uint8_t> Implode(const std::vector<std::uint8_t>& data, std::uint16_t flags,
                                  const ImplodeTrees* trees) {
  const bool literalTree = (flags & kImplodeLiteralTree) != 0;
  const std::uint32_t minMatch = literalTree ? 3 : 2;
  const std::uint32_t dictionary = (flags & kImplode8K) != 0 ? 8192 : 4096;
  const int lowBits = (flags & kImplode8K) != 0 ? 7 : 6;
  const std::vector<Token> tokens = Tokenize(data, minMatch, minMatch + 63 + 255, dictionary);

  ImplodeTrees made;
  if (trees == nullptr) {
    std::vector<std::uint32_t> literals(256), lengths(64), distances(64);
    for (const Token& token : tokens) {
      if (token.distance == 0) {
        ++literals[token.length];
      } else {
        ++lengths[std::min<std::uint32_t>(token.length - minMatch, 63)];
        ++distances[(token.distance - 1) >> lowBits];
      }
    }
    if (literalTree) made.literal = CodeLengthsFor(literals);
    made.length = CodeLengthsFor(lengths);
    made.distance = CodeLengthsFor(distances);
    trees = &made;
  }

  ImplodeWriter writer(flags, *trees);
  for (const Token& token : tokens) {
    if (token.distance == 0) {
      writer.Literal(static_cast<std::uint8_t>(token.length));
    } else {
      writer.Match(token.distance, token.length);
    }
  }
  return writer.Finish();
}

}  // namespace testing_support
