// The one instance of the engine-wide working state, with its start-up values.
#include "unzip/EngineState.h"

namespace unzip {

plat::File ArchiveFile;
plat::File OutputFile;
std::int32_t CompressedSize = 0;
std::int32_t UncompressedSize = 0;
std::uint16_t MemberFlags = 0;

TReportCallback ReportCallback = nullptr;
TReportRecord ReportRecord = {};

std::uint8_t InputBuffer[kInputBufferSize] = {};
std::int32_t InputPos = 0;
std::int32_t InputLast = -1;
std::int32_t BytesRead = 0;
bool InputExhausted = false;
std::uint32_t BitBuffer = 0;
std::uint8_t BitCount = 0;
std::uint8_t* OutputWindow = nullptr;
std::uint32_t RunningCrc = 0;
std::int32_t LastPercent = 0;
std::intptr_t NotifyWindow = 0;
std::int32_t NotifyCommand = 0;
bool AbortRequested = false;
std::uint32_t LastPumpTick = 0;

}  // namespace unzip
