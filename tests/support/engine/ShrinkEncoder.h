// Makes shrunk data (ZIP compression method 1, application note section 5.1) for tests:
// dynamic LZW codes of 9 to 13 bits with the control code 256 for widening and partial
// clearing. The encoder keeps its own model of the decoder's code table (a list of free codes
// rather than links inside the table) so that tests compare two independent readings of the
// format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/engine/BitWriter.h"

namespace testing_support {

// Packs codes as shrunk data holds them: least significant bit first, no alignment, at the
// current width.
class ShrinkCodeWriter {
 public:
  ShrinkCodeWriter& Code(std::uint32_t code) {
    bits_.Bits(code, width_);
    return *this;
  }
  // A control pair 256, subCode at the current width; the width is left alone.
  ShrinkCodeWriter& Control(std::uint32_t subCode) { return Code(256).Code(subCode); }
  // Control pair 256, 1: later codes are one bit wider.
  ShrinkCodeWriter& Widen() {
    Control(1);
    ++width_;
    return *this;
  }
  // Control pair 256, 2.
  ShrinkCodeWriter& PartialClear() { return Control(2); }

  int Width() const { return width_; }
  std::size_t BitLength() const { return bits_.BitLength(); }
  const std::vector<std::uint8_t>& Data() const { return bits_.Data(); }

 private:
  BitWriter bits_;
  int width_ = 9;
};

struct ShrinkOptions {
  // A partial clearing after every this many codes (0: only when the table is full).
  std::size_t clearEvery = 0;
};

// What an encoding used, so that a test can tell which features its data reached.
struct ShrinkStats {
  int widestCode = 9;
  std::size_t partialClears = 0;
  std::size_t clearsOfFullTable = 0;
  std::size_t codesDefiningThemselves = 0;  // a code sent as the very entry it defines
};

// Greedy LZW encoding of `data` (not empty): the code width grows when a code needs it, and a
// full table is partially cleared.
std::vector<std::uint8_t> Shrink(const std::vector<std::uint8_t>& data,
                                 const ShrinkOptions& options = {}, ShrinkStats* stats = nullptr);

}  // namespace testing_support
