// The member decoders, one per compression method. Each works on the engine state that
// ExtractMember prepared (BeginMember) and returns a result code.
#pragma once

#include <cstdint>

#include "unzip/EngineState.h"

namespace unzip {

std::int32_t CopyStored(EngineState& engine);  // method 0
std::int32_t Unshrink(EngineState& engine);    // method 1
std::int32_t Explode(EngineState& engine);     // method 6
std::int32_t Inflate(EngineState& engine);     // method 8
std::int32_t Inflate64(EngineState& engine);   // method 9, Deflate64 (a window of 64 KiB)

}  // namespace unzip
