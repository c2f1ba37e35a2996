// Buffered compressed input, the bit accumulator, the output window's flush, the CRC-32 and the
// message pump / progress / abort poll.
#pragma once

#include <cstdint>

#include "unzip/EngineState.h"

namespace unzip {

extern const std::uint32_t CrcTable[256];

void RefillInput();
std::uint8_t NextByte();
void RequireBits(std::uint8_t n);  // n <= 25
void DropBits(std::uint8_t n);
bool WriteWindow(std::int32_t n);  // writes OutputWindow[0..n-1]; true when all were written
void ResetCrc();
void UpdateCrc(const std::uint8_t* data, std::uint16_t count);
void FinishCrc();
void PumpMessages();
void ReportProgress();

}  // namespace unzip
