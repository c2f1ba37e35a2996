// Small path and ratio helpers of the engine, used on member names and report records.
#pragma once

#include <cstdint>

namespace unzip {

// Turns every '/' of a zero-terminated string into '\', in place.
void ConvertSlashes(char* s);

// The part of path after its last '/', ':' or '\' (a pointer into path); the whole path when it
// has none; an empty string when path ends in one of them.
const char* FileNamePart(const char* path);

// True when Windows can hold every component of a relative path ('\\' or '/' separated) as a
// file or folder name: no control character, none of < > : " | ? *, no component ending in a
// dot or a space ("." itself aside), and no device name (CON, PRN, AUX, NUL, COM1 to COM9 and
// COM with a superscript 1 to 3, LPT likewise, CONIN$, CONOUT$) in any case and with any
// extension.
bool HoldsOnWindows(const char* relative);

// Percentage saved by compression: 100 - packed * 100 / size (truncating), 0 for a size of 0.
// Above 21474836 both figures are divided by 100 first. Kept in 8 bits, as the report record
// stores it; negative when the member grew.
std::int8_t CompressionRatio(std::int32_t packedSize, std::int32_t size);
// The same for sizes of any width: CompressionRatio where both fit 32 bits; beyond, both divided
// by 100 first where the product would not fit 64 bits.
std::int8_t CompressionRatio64(std::int64_t packedSize, std::int64_t size);

}  // namespace unzip
