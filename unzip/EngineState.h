// The engine's working state as one record, with one instance per process (Engine). The engine
// extracts one member at a time; the public entries work on Engine (a decoder running on a thread
// of its own works on a record of its own, OverlappedDecode.h), and every layer below them takes
// the parts it works on by reference, so a signature shows what a function may touch. Hot loops
// copy what they need into locals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/os/Os.h"
#include "unzip/DirectoryReader.h"
#include "unzip/ResultCodes.h"
#include "unzip/Unshrink.h"

namespace unzip {

class DecodedQueue;  // OverlappedDecode.h

inline constexpr int kInputBufferSize = 4096;
inline constexpr int kOutputWindowSize = 32768;
// Deflate64's window, the largest a decoder uses; the others use kOutputWindowSize of it.
inline constexpr int kLargestWindowSize = 65536;
// CompressedSize/UncompressedSize when general-purpose flag bit 3 says the sizes follow the data
// and no central directory entry tells them.
inline constexpr std::int64_t kSizeFollowsData = 2147483647;
// OutputLimit of a member whose output is not bounded.
inline constexpr std::int64_t kNoOutputLimit = INT64_MAX;

// The member being extracted: set by ExtractMember from its local header and kept after the
// call; the running CRC-32 covers every byte written for it so far.
struct MemberState {
  plat::File ArchiveFile;  // lent by the caller while a member is extracted
  plat::File OutputFile;
  std::int64_t CompressedSize = 0;
  std::int64_t UncompressedSize = 0;
  std::uint16_t MemberFlags = 0;
  std::uint32_t RunningCrc = 0;
  // The local header's name and extra field, read for each member into room kept between them.
  std::vector<std::uint8_t> HeaderFields;
};

// Buffered compressed input and the bit accumulator (next bit to be consumed is bit 0).
struct InputState {
  std::uint8_t InputBuffer[kInputBufferSize] = {};
  std::int32_t InputPos = 0;
  std::int32_t InputLast = -1;  // -1: empty, the next read refills
  std::int64_t BytesRead = 0;
  bool InputExhausted = false;  // never cleared by the input layer
  std::uint32_t BitBuffer = 0;
  std::uint8_t BitCount = 0;
};

// The decoded bytes waiting to be written, which are also the decoders' sliding dictionary, and
// the bound on what a member may write: its uncompressed size.
struct OutputState {
  std::uint8_t* OutputWindow = nullptr;  // KeptWindow while a member is extracted
  // KeptWindow holds kLargestWindowSize bytes.
  // The window's block, kept from member to member: its bytes from KeptWindowDirty on are zero.
  std::unique_ptr<std::uint8_t[]> KeptWindow;
  std::size_t KeptWindowDirty = 0;
  std::uint32_t WindowPos = 0;  // bytes held, and the next position written
  std::int64_t OutputLimit = kNoOutputLimit;
  std::int64_t BytesWritten = 0;  // by the member so far
  bool LimitPassed = false;       // a write was refused because it would pass OutputLimit
  // Set while a decoder runs on a thread of its own: its bytes go to this queue rather than the
  // output file, and its input neither pumps messages nor polls for an abort.
  DecodedQueue* Queue = nullptr;
};

// The message pump, the progress passed on and the abort poll.
struct ProgressState {
  std::int32_t LastPercent = 0;
  std::intptr_t NotifyWindow = 0;  // 0 = none
  std::int32_t NotifyCommand = 0;  // without a window: the key polled for an abort (0 = none)
  bool AbortRequested = false;
  std::uint32_t LastPumpTick = 0;
};

struct ReportChannel {
  TReportCallback ReportCallback = nullptr;  // the setting; none = nullptr
  TReportRecord ReportRecord = {};           // the one instance
  // The running extraction by name's own copy of its callback, which every event of the call
  // goes to, whatever the setting becomes meanwhile; none outside such a call.
  TReportCallback CallReport = nullptr;
};

struct EngineSettings {
  TOverwriteQuery OverwriteQuery = nullptr;  // asked before an existing file is overwritten
  bool FlattenPaths = false;
};

// What guards and serves the calls themselves.
struct CallState {
  bool EngineBusy = false;  // an ExtractMember call is running
  // Extraction-by-name calls under way; more than one when a call was made from a message
  // handler, a report callback or the overwrite query of a running call.
  int RunningCalls = 0;
  char* PathTokenPosition = nullptr;  // where NextPathToken goes on
};

struct EngineState {
  MemberState Member;
  InputState Input;
  OutputState Output;
  ProgressState Progress;
  ReportChannel Report;
  EngineSettings Settings;
  CallState Calls;
  UnshrinkWorkArea Unshrinking;
  KeptDirectory Directory;  // of the last archive an extraction by name read
};

// The one instance, with the start-up values above.
extern EngineState Engine;

// Prepares the per-member working state for a decoder, once the member's sizes, flags and output
// limit are set and the archive stands at its first compressed byte: nothing read or written
// yet, no abort asked for, the progress at 0 % with the given receiver, the CRC register reset.
// Pumps messages once.
void BeginMember(EngineState& engine, std::intptr_t notifyWindow, std::int32_t notifyCommand);

}  // namespace unzip
