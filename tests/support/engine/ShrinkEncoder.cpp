#include "tests/support/engine/ShrinkEncoder.h"

#include <cassert>
#include <deque>
#include <unordered_map>

namespace testing_support {

namespace {

constexpr int kFirstCode = 257;
constexpr int kLastCode = 8192;

// The decoder's code table as this encoder understands it.
class TableModel {
 public:
  TableModel()
      : prefix_(kLastCode + 1),
        suffix_(kLastCode + 1),
        defined_(kLastCode + 1),
        poisoned_(kLastCode + 1) {
    for (int code = kFirstCode; code <= kLastCode; ++code) free_.push_back(code);
  }

  bool Full() const { return free_.empty() || poisonFull_; }
  int NextCode() const { return Full() ? 0 : free_.front(); }

  // The entry that the decoder adds after each code but the first.
  // Returns the code defined, or 0 when the table is full.
  int Define(int prefix, std::uint8_t byte) {
    if (Full()) return 0;
    const int code = free_.front();
    free_.pop_front();
    defined_[code] = true;
    prefix_[code] = prefix;
    suffix_[code] = byte;
    children_.try_emplace(Key(prefix, byte), code);
    // A free code whose link lost its high bit while it was another code's prefix hands on a
    // link far beyond the table: no further entries until the next clearing.
    if (poisoned_[code]) {
      poisoned_[code] = false;
      poisonFull_ = true;
    }
    return code;
  }

  // Codes below the head of the free list (all of them once the table is full) that are no
  // examined code's prefix become free, ahead of the codes that were free already.
  void PartialClear() {
    const bool capped = Full();
    const int top = capped ? kLastCode : free_.front() - 1;
    std::vector<bool> isPrefix(kLastCode + 1);
    for (int code = kFirstCode; code <= top; ++code) {
      if (!defined_[code] || prefix_[code] < kFirstCode) continue;
      const int prefix = prefix_[code];
      if (defined_[prefix] || prefix <= top) {
        isPrefix[prefix] = true;
      } else {
        poisoned_[prefix] = true;
      }
    }
    std::deque<int> freed;
    for (int code = kFirstCode; code <= top; ++code) {
      if (defined_[code] && isPrefix[code]) continue;
      if (defined_[code]) {
        auto child = children_.find(Key(prefix_[code], suffix_[code]));
        if (child != children_.end() && child->second == code) children_.erase(child);
        defined_[code] = false;
      }
      poisoned_[code] = false;
      freed.push_back(code);
    }
    if (freed.empty()) return;
    if (!capped) freed.insert(freed.end(), free_.begin(), free_.end());
    free_ = std::move(freed);
    poisonFull_ = false;
  }

  // The defined code for string(code) + byte, or 0.
  int Child(int code, std::uint8_t byte) const {
    auto child = children_.find(Key(code, byte));
    return child == children_.end() ? 0 : child->second;
  }

  // Whether the decoder's walk of `code` gives exactly data[begin, end).
  bool Spells(int code, const std::vector<std::uint8_t>& data, std::size_t begin,
              std::size_t end) const {
    std::size_t at = end;
    for (int steps = 0; code >= kFirstCode; ++steps) {
      if (!defined_[code] || steps > kLastCode || at == begin) return false;
      if (suffix_[code] != data[--at]) return false;
      code = prefix_[code];
    }
    return code < 256 && at == begin + 1 && data[begin] == code;
  }

 private:
  static std::uint32_t Key(int prefix, std::uint8_t byte) {
    return static_cast<std::uint32_t>(prefix) << 8 | byte;
  }

  std::vector<int> prefix_;
  std::vector<std::uint8_t> suffix_;
  std::vector<bool> defined_;
  std::vector<bool> poisoned_;
  bool poisonFull_ = false;
  std::deque<int> free_;
  std::unordered_map<std::uint32_t, int> children_;
};

}  // namespace

std::vector<std::uint8_t> Shrink(const std::vector<std::uint8_t>& data,
                                 const ShrinkOptions& options, ShrinkStats* stats) {
  assert(!data.empty());
  ShrinkStats counts;
  TableModel table;
  ShrinkCodeWriter out;
  out.Code(data[0]);  // the first code is a single byte and defines nothing
  int previous = data[0];
  std::size_t codesSinceClear = 0;

  for (std::size_t at = 1; at < data.size();) {
    if (table.Full() || (options.clearEvery != 0 && codesSinceClear == options.clearEvery)) {
      counts.clearsOfFullTable += table.Full() ? 1 : 0;
      ++counts.partialClears;
      out.PartialClear();
      table.PartialClear();
      codesSinceClear = 0;
    }
    // The decoder adds this entry after reading the next code; defining it first lets that
    // code be the new entry itself (a string followed by its own first byte).
    const int defined = table.Define(previous, data[at]);

    // Longest chain of codes matching the input, then the longest of them whose walk in the
    // table really spells the input (codes whose prefixes were cleared and reused may not).
    std::vector<int> chain{data[at]};
    while (at + chain.size() < data.size()) {
      const int child = table.Child(chain.back(), data[at + chain.size()]);
      if (child == 0) break;
      chain.push_back(child);
    }
    // Code 8192 is a table entry too, but no 13-bit code can name it.
    while (chain.size() > 1 &&
           (chain.back() > 8191 || !table.Spells(chain.back(), data, at, at + chain.size()))) {
      chain.pop_back();
    }
    const int code = chain.back();
    counts.codesDefiningThemselves += code == defined ? 1 : 0;
    while (code >= (1 << out.Width())) out.Widen();
    out.Code(static_cast<std::uint32_t>(code));
    previous = code;
    at += chain.size();
    ++codesSinceClear;
  }
  counts.widestCode = out.Width();
  if (stats != nullptr) *stats = counts;
  return out.Data();
}

}  // namespace testing_support
