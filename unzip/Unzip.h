// The extraction engine's public interface at a glance: extraction by member name with its
// settings and report channel, single-member extraction, and the result codes.
//
// All texts are zero-terminated code page 1252 strings in Windows form ('\' separators).
// Paths are limited to kMaxPathLength characters; a longer one is refused, never truncated.
// The engine is single-threaded and not re-entrant: a call made from a message handler while a
// member is being extracted is refused with zrBusy.
#pragma once

#include <cstdint>

#include "unzip/DirectoryReader.h"
#include "unzip/ResultCodes.h"
#include "unzip/ziptypes.h"

namespace unzip {

// Longest archive path, output path or pattern the engine takes.
inline constexpr int kMaxPathLength = 255;

// A member replacing a file is written to its path + this suffix, renamed over it after the CRC.
inline constexpr const char* kPartialSuffix = ".qorpart";

// Virtual-key code of the Escape key: holding it aborts the member being extracted.
inline constexpr std::int32_t kAbortKey = 27;

// Extracts every member of the archive whose stored name matches pattern ('*' and '?' are
// wildcards, ASCII case ignored, folder parts written with '\') into destination, using the
// registered report callback and overwrite query. Returns the number of members extracted (a
// member skipped by the overwrite query counts) or a negative result code: zrBadArguments,
// zrNotZip, zrNoDirectory, or the code of a member that failed fatally.
std::int32_t ExtractByName(const char* archivePath, const char* destination, const char* pattern);

// As ExtractByName, with the callbacks given (nullptr: none). Every call that gets past opening
// the directory leaves the registered report callback and overwrite query at none.
std::int32_t ExtractWithCallbacks(const char* archivePath, const char* destination,
                                  const char* pattern, TReportCallback reportCallback,
                                  TOverwriteQuery overwriteQuery);

// The settings, with the start-up values none, none, false. Each setter stores the new value
// and returns the previous one.
TReportCallback SetReportCallback(TReportCallback callback);
// Asked before an existing file is overwritten; false skips the member.
TOverwriteQuery SetOverwriteQuery(TOverwriteQuery query);
// When set, members are written under their file name only, without their folder part.
bool SetFlattenPaths(bool flatten);

// A report callback that does nothing.
void IgnoreReport(std::int32_t code, TReportRecord* record);

// Extracts the member whose local header lies at headerOffset into outputPath, creating missing
// folders; an output path ending in '\' names a folder, which is created and nothing else.
// outputPath is changed in place ('/' becomes '\'). A failed member leaves no file behind.
// notifyWindow (0 = none) receives progress commands notifyCommand; without a window,
// notifyCommand is the virtual-key code polled for an abort (0 = none).
// Throws plat::EInOutError when seeking to the member's data, closing the archive before the
// decoder ran, or re-opening or closing the finished file to set its time fails.
std::int32_t ExtractMember(const char* archivePath, char* outputPath, std::int32_t headerOffset,
                           std::intptr_t notifyWindow, std::int32_t notifyCommand);

// The compression methods ExtractMember accepts, bit m for method m: stored (0), shrunk (1),
// imploded (6) and deflated (8).
std::uint32_t SupportedMethods();

// The folder walk's tokenizer: given a text it starts at its beginning, given nullptr it goes on
// where the last call stopped. Replaces the next separator with a terminating zero and returns
// the piece before it; empty pieces are returned as empty texts; after the last separator the
// rest is returned once, then nullptr.
char* NextPathToken(char* text, char separator);

// True while an ExtractMember call is running (perhaps suspended in a message handler).
bool EngineBusy();

}  // namespace unzip
