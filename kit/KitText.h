// How the kit tool moves between the OS's paths and the installer's texts: native paths (as
// std::filesystem gives them) and the Windows-form code page 1252 strings that the installer's
// code reads; and kit texts shown in messages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kit {

// The Windows form of a native path: code page 1252, '\' separators.
std::string WindowsForm(const std::filesystem::path& path);

// A kit text (code page 1252) as a quoted UTF-8 string for a message.
std::string Quoted(std::string_view text);

// True when the bytes are UTF-8 with at least one character beyond ASCII: text written by a
// UTF-8 editor or tool, which the installer would read as code page 1252.
bool LooksLikeUtf8(std::string_view bytes);

// A key under which two names fall together when Windows would take them for one file: the
// name read as code page 1252 (or as UTF-8, when it looks like UTF-8), in upper case, with '/'
// as '\'.
std::string SameFileKey(std::string_view name);

// A folder under the system's temporary folder, removed with its contents when it goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kit
