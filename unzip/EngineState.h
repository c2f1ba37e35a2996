// Engine-wide working state: one instance per process, shared by the layers of the engine
// (single-threaded, no locking). ExtractMember prepares it for each member; the input/output
// layer and the decoders work on it.
#pragma once

#include <cstdint>

#include "platform/os/Os.h"
#include "unzip/ResultCodes.h"

namespace unzip {

inline constexpr int kInputBufferSize = 4096;
inline constexpr int kOutputWindowSize = 32768;
// CompressedSize/UncompressedSize when general-purpose flag bit 3 says the sizes follow the data.
inline constexpr std::int32_t kSizeFollowsData = 2147483647;

// Member state, set by ExtractMember for each member before its decoder runs.
extern plat::File ArchiveFile;
extern plat::File OutputFile;
extern std::int32_t CompressedSize;
extern std::int32_t UncompressedSize;
extern std::uint16_t MemberFlags;

// Report channel.
extern TReportCallback ReportCallback;  // none = nullptr
extern TReportRecord ReportRecord;      // the one instance

// Input, output and checksum state.
extern std::uint8_t InputBuffer[kInputBufferSize];
extern std::int32_t InputPos;
extern std::int32_t InputLast;  // -1: empty, the next read refills
extern std::int32_t BytesRead;
extern bool InputExhausted;
extern std::uint32_t BitBuffer;
extern std::uint8_t BitCount;
extern std::uint8_t* OutputWindow;  // kOutputWindowSize bytes, allocated per member
extern std::uint32_t RunningCrc;
extern std::int32_t LastPercent;
extern std::intptr_t NotifyWindow;  // 0 = none
extern std::int32_t NotifyCommand;
extern bool AbortRequested;
extern std::uint32_t LastPumpTick;

}  // namespace unzip
