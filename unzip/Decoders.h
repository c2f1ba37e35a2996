// The member decoders, one per compression method. Each works on the engine state that
// ExtractMember prepared and returns a result code.
#pragma once

#include <cstdint>

namespace unzip {

std::int32_t CopyStored();  // method 0
std::int32_t Unshrink();    // method 1
std::int32_t Explode();     // method 6
std::int32_t Inflate();     // method 8

}  // namespace unzip
