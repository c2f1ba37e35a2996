// Small path and ratio helpers of the engine, used on member names and report records.
#pragma once

#include <cstdint>

namespace unzip {

// Turns every '/' of a zero-terminated string into '\', in place.
void ConvertSlashes(char* s);

// The part of path after its last '/', ':' or '\' (a pointer into path); the whole path when it
// has none; an empty string when path ends in one of them.
const char* FileNamePart(const char* path);

// Percentage saved by compression: 100 - packed * 100 / size (truncating), 0 for a size of 0.
// Above 21474836 both figures are divided by 100 first. Kept in 8 bits, as the report record
// stores it; negative when the member grew.
std::int8_t CompressionRatio(std::int32_t packedSize, std::int32_t size);

}  // namespace unzip
