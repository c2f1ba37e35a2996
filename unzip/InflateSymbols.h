// The body shared by fixed and dynamic blocks: their literal/length and distance codes decoded
// into the output window.
#pragma once

#include <cstdint>

#include "unzip/EngineState.h"
#include "unzip/InflateCodes.h"
#include "unzip/InflateTables.h"

namespace unzip {

// Decodes codes with the block's tables up to and including the end code, writing the window
// (of the format's size) out whenever it is full. Returns zrOk at the end code, or zrBadData,
// zrReadError, zrWriteError or zrAborted.
template <InflateFormat kFormat>
std::int32_t DecodeSymbols(EngineState& engine, const BlockCodes& codes);

// Which fast loop DecodeSymbols may use: none (the careful loop alone), the one for any
// processor, or the best this processor runs (the start-up setting). All give the same results,
// reports and bit input; lets tests and fuzz targets compare them. Returns the previous setting.
enum class FastSymbolLoop { Off, Portable, Best };
FastSymbolLoop SetFastSymbolLoop(FastSymbolLoop loop);
// How many times DecodeSymbols entered its fast loop since the program started, so that tests
// can see that their streams reach it.
std::uint64_t FastSymbolLoopRuns();

}  // namespace unzip
