// The bit input of the engine state in locals, for the careful decoding loops.
#pragma once

#include <cassert>
#include <cstdint>

#include "unzip/EngineState.h"
#include "unzip/InputOutput.h"

namespace unzip {

// The bit input of the engine state in locals: `count` and `pos` move
// exactly as RequireBits and DropBits move BitCount and InputPos (a request loads the fewest
// whole bytes that satisfy it, refilling the input buffer when it is used up), so messages are
// pumped, progress is reported and the flags change at the same codes.
struct BitInput {
  EngineState& engine;
  std::uint64_t buffer = engine.Input.BitBuffer;  // `count` bits, zeros above them
  std::uint32_t count = engine.Input.BitCount;
  std::int32_t pos = engine.Input.InputPos;
  std::int32_t last = engine.Input.InputLast;

  void Store() const {
    InputState& in = engine.Input;
    in.BitBuffer = static_cast<std::uint32_t>(buffer);
    in.BitCount = static_cast<std::uint8_t>(count);
    in.InputPos = pos;
  }

  void Require(std::uint32_t n) {
    while (count < n) {
      if (pos > last) {
        engine.Input.InputPos = pos;
        RefillInput(engine);
        pos = engine.Input.InputPos;
        last = engine.Input.InputLast;
      }
      buffer |= static_cast<std::uint64_t>(engine.Input.InputBuffer[pos++]) << count;
      count += 8;
    }
  }
  std::uint32_t Peek(std::uint32_t n) const {
    return static_cast<std::uint32_t>(buffer) & ((1u << n) - 1);
  }
  void Drop(std::uint32_t n) {
    assert(n <= count);
    buffer >>= n;
    count -= n;
  }
  std::uint32_t Take(std::uint32_t n) {
    Require(n);
    const std::uint32_t bits = Peek(n);
    Drop(n);
    return bits;
  }
};

}  // namespace unzip
