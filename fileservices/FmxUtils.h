// Copying, moving and launching files, and testing their attribute bits. Failures are raised as
// the exceptions of Errors.h; nothing here shows a message.
#pragma once

#include <cstdint>
#include <string>

namespace fileservices {

// Size of the buffer that one copy allocates and releases.
inline constexpr std::int32_t CopyBufferSize = 8192;

// Copies the bytes of source to destination, replacing an existing file. A destination that is
// an existing folder receives a file of the source's name. The copy gets the current time and
// normal attributes. Raises EFOpenError (source), EFCreateError (destination's full path, also
// when it is the source itself), or plat::EInOutError when a read or write fails midway (the
// partial destination is then deleted).
void DuplicateFile(const std::string& source, const std::string& destination);

// Moves source to destination by renaming it; when the rename fails, a read-only source raises
// EFCantMove and any other source is copied with DuplicateFile (it then stays in place).
void RelocateFile(const std::string& source, const std::string& destination);

// True when path exists and has every one of the attribute bits (bits 0: true when it exists).
bool FileHasAttributes(const std::string& path, std::uint16_t bits);

// Hands file to the desktop to be opened with the program registered for its type. The texts
// are passed whole. windowState is a Windows show-window code; the desktop here has no use for
// it. The outcome is not reported.
void OpenWithShell(const std::string& file, const std::string& parameters,
                   const std::string& folder, std::int32_t windowState);

}  // namespace fileservices
