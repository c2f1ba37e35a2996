// Inflate: decodes a deflated member (compression method 8), a raw RFC 1951 stream, or a member
// of method 9 (Deflate64, unzip/InflateTables.h), into the output window, writing the window out
// whenever it is full and once at the end. Stored blocks are copied here; fixed and dynamic
// blocks share one body, DecodeSymbols. Both formats share this code, each with its tables and
// window size.
#include <cstdint>
#include <cstring>

#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/InflateCodes.h"
#include "unzip/InflateSymbols.h"
#include "unzip/InflateTables.h"
#include "unzip/InputOutput.h"

namespace unzip {

namespace {

template <std::uint32_t kWindowSize>
std::int32_t DecodeStoredBlock(EngineState& engine) {
  InputState& in = engine.Input;
  OutputState& out = engine.Output;
  DropBits(in, in.BitCount & 7);
  std::uint32_t remaining = TakeBits(engine, 16);
  RequireBits(engine, 16);
  if ((~in.BitBuffer & 0xFFFF) != remaining) return zrBadData;
  DropBits(in, 16);

  while (remaining > 0 && !engine.Progress.AbortRequested && !in.InputExhausted) {
    // The bit buffer holds whole bytes here. With none held, the bytes still in the input
    // buffer are copied in one move; no refill happens meanwhile, so the flags cannot change.
    if (in.BitCount == 0 && in.InputPos <= in.InputLast) {
      std::uint32_t run = static_cast<std::uint32_t>(in.InputLast - in.InputPos + 1);
      if (run > remaining) run = remaining;
      const std::uint32_t room = kWindowSize - out.WindowPos;
      if (run > room) run = room;
      std::memcpy(out.OutputWindow + out.WindowPos, in.InputBuffer + in.InputPos, run);
      in.InputPos += static_cast<std::int32_t>(run);
      out.WindowPos += run;
      remaining -= run;
    } else {
      remaining -= 1;
      out.OutputWindow[out.WindowPos] = static_cast<std::uint8_t>(TakeBits(engine, 8));
      out.WindowPos += 1;
    }
    if (out.WindowPos == kWindowSize) {
      if (!WriteWindow(engine, kWindowSize)) return zrWriteError;
      out.WindowPos = 0;
    }
  }
  // A flag set while the last byte was read still fails the block.
  if (engine.Progress.AbortRequested) return zrAborted;
  if (in.InputExhausted) return zrReadError;
  return zrOk;
}

template <InflateFormat kFormat>
std::int32_t DecodeBlock(EngineState& engine, PackedTableStore& tables, std::int32_t& Last) {
  Last = static_cast<std::int32_t>(TakeBits(engine, 1));
  switch (TakeBits(engine, 2)) {
    case 0:
      return DecodeStoredBlock<FormatTables<kFormat>::kWindowSize>(engine);
    case 1:
      return DecodeSymbols<kFormat>(engine, FixedCodes<kFormat>());
    case 2: {
      BlockCodes codes;
      const std::int32_t r = ReadDynamicCodes<kFormat>(engine, tables, codes);
      return r != zrOk ? r : DecodeSymbols<kFormat>(engine, codes);
    }
    default:
      return zrBadData;
  }
}

template <InflateFormat kFormat>
std::int32_t InflateStream(EngineState& engine) {
  EmptyInput(engine.Input);
  engine.Output.WindowPos = 0;
  // The tables of dynamic blocks, one block's after the other's.
  PackedTableStore tables;
  for (;;) {
    std::int32_t Last = 0;
    const std::int32_t r = DecodeBlock<kFormat>(engine, tables, Last);
    if (r != 0) return r;
    if (Last != 0) break;
  }
  // The bits after the final block's end code stay in BitBuffer for the caller.
  return WriteWindow(engine, static_cast<std::int32_t>(engine.Output.WindowPos)) ? zrOk
                                                                                 : zrWriteError;
}

}  // namespace

std::int32_t Inflate(EngineState& engine) {
  return InflateStream<InflateFormat::Deflate>(engine);
}

std::int32_t Inflate64(EngineState& engine) {
  return InflateStream<InflateFormat::Deflate64>(engine);
}

}  // namespace unzip
