// The extraction engine's public interface at a glance: extraction by member name with its
// settings and report channel, single-member extraction, and the result codes.
//
// All texts are zero-terminated code page 1252 strings in Windows form ('\' separators).
// Paths are limited to kMaxPathLength characters as Windows counts them (plat::PathLength, where
// an escaped character beyond code page 1252 is one); a longer one is refused, never truncated.
// The engine is called from one thread and is not re-entrant: a call made from a message handler
// while a member is being extracted is refused with zrBusy. (A deflated member of 1 MiB or more is
// decoded on a second thread of its own while the calling thread writes it; report callbacks,
// the overwrite query and message handlers run on the calling thread only.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/msg/Msg.h"
#include "platform/os/InOutError.h"
#include "platform/os/Os.h"
#include "unzip/DirectoryReader.h"
#include "unzip/ResultCodes.h"
#include "unzip/ziptypes.h"

namespace unzip {

// Longest archive path, output path or pattern the engine takes, in characters.
inline constexpr int kMaxPathLength = 255;
// The bytes a path of kMaxPathLength characters may take: each an escape at most.
inline constexpr std::size_t kMaxPathBytes = kMaxPathLength * plat::kEscapeLength;

// Deletes the partial files that extractions cut short left beside the given output paths (each
// the path a member was written to, Windows form): a member that would replace a file is written
// to a file of its own beside it, under a name that no member, no user's file and no other path
// of the program can hold, and moved over the output path only after its CRC check. Nothing else
// is touched. Returns the first error met, or plat::kOk.
plat::ErrorCode DeletePartialFiles(const std::vector<std::string>& outputPaths);

// The key whose holding aborts the member being extracted: Escape.
inline constexpr std::int32_t kAbortKey = msg::kVkEscape;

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
// outputPath is changed in place to its tidy form (plat::TidyPath: '/' becomes '\', empty and "."
// components are dropped). A member whose outputPath is free is written there; one that would
// replace a file is written beside it and moved over it after its CRC check; a link there is
// replaced, never written through. A failed member leaves no file behind, and a file that stood
// at outputPath stays as it was. A member whose sizes follow its data takes them and its CRC from
// its central directory entry, which must describe it (the same name and method; zrBadData
// without such an entry). Sizes saturated in the local header come from its ZIP64 extra field. A
// member must make exactly its uncompressed size: more is never written, and more or less is
// zrBadData. notifyWindow (0 = none) receives progress commands notifyCommand; without a window,
// notifyCommand is the virtual-key code polled for an abort (0 = none). Throws
// plat::EInOutError when seeking to the member's data fails.
std::int32_t ExtractMember(const char* archivePath, char* outputPath, std::int64_t headerOffset,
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
