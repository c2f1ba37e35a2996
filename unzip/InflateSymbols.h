// The body shared by fixed and dynamic blocks: their literal/length and distance codes decoded
// into the output window.
#pragma once

#include <cstdint>

#include "unzip/EngineState.h"
#include "unzip/InflateCodes.h"

namespace unzip {

// Decodes codes with the block's tables up to and including the end code, writing the window
// out whenever it is full. Returns zrOk at the end code, or zrBadData, zrReadError, zrWriteError
// or zrAborted.
std::int32_t DecodeSymbols(EngineState& engine, const BlockCodes& codes);

// Whether DecodeSymbols may use its fast loop (on at start); the careful loop alone gives the
// same results, reports and bit input. Lets tests and fuzz targets compare the two. Returns
// the previous setting.
bool SetFastSymbolLoop(bool enabled);
// How many times DecodeSymbols entered its fast loop since the program started, so that tests
// can see that their streams reach it.
std::uint64_t FastSymbolLoopRuns();

}  // namespace unzip
