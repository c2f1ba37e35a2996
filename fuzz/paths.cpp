// Fuzz target: code page 1252 conversion and Windows-form path resolution on arbitrary bytes.
//
// The bytes are taken as text both ways round (code page 1252 and UTF-8), and as a relative path
// inside a scratch folder that holds a small tree. A path that StaysInside accepts must resolve,
// expand and be created inside that folder; what is created is removed again, so the tree stays
// as it was. No link is ever made in the tree, so a path's lexical form tells where it leads.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/scratch_folder.h"
#include "platform/os/Os.h"

namespace {

namespace fs = std::filesystem;

using os_fuzz::Require;
using os_fuzz::Upper;

// The scratch folder, made once, with a few entries for case-insensitive matching to find:
// plain ASCII, nested folders and a name with a non-ASCII letter. No two entries of one folder
// differ only in case, so each upper-cased path has one match.
struct Scratch {
  os_fuzz::ScratchFolder folder{"vt2-fuzz-paths"};
  const fs::path& native = folder.Native();
  const std::string& windows = folder.Windows();

  Scratch() {
    for (const char* name : {"Data", "Data\\Maps", "\xC4rger"})  // A-umlaut
      Require(plat::CreateFolder(windows + "\\" + name) == plat::kOk);
    for (const char* file : {"vt2.exe", "Data\\Maps\\A.DAT", "\xC4rger\\neu.txt"}) {
      Require(plat::File().Open(windows + "\\" + file, plat::File::Access::CreateNew) == plat::kOk);
    }
    // Relative paths are taken against the current folder: keep it inside the scratch.
    Require(chdir(native.c_str()) == 0);
  }
};

const Scratch& TheScratch() {
  static const Scratch scratch;
  return scratch;
}

// Inside the scratch folder (or the folder itself), judged on the lexical form.
bool IsInside(const fs::path& native) {
  const fs::path normal = native.lexically_normal();
  const fs::path relative = normal.lexically_relative(TheScratch().native);
  return !relative.empty() && *relative.begin() != "..";
}

// The last non-empty component of a Windows-form path.
std::string_view LastComponent(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void CheckEncoding(std::string_view bytes) {
  // Every code page 1252 text survives the way to UTF-8 and back; one with escapes reads as the
  // same characters when made again from them.
  const std::string utf8 = plat::Cp1252ToUtf8(bytes);
  Require(utf8.size() <= 3 * bytes.size());
  if (bytes.find(plat::kEscape) == std::string_view::npos)
    Require(plat::Utf8ToCp1252(utf8) == bytes);
  const std::string path = plat::Utf8ToPathText(utf8);
  Require(plat::Cp1252ToUtf8(path) == utf8);

  // UTF-8 (valid or not) comes back whole when nothing had to become '?'.
  const std::string cp1252 = plat::Utf8ToCp1252(bytes);
  Require(cp1252.size() <= bytes.size());
  if (std::count(cp1252.begin(), cp1252.end(), '?') ==
          std::count(bytes.begin(), bytes.end(), '?') &&
      cp1252.find(plat::kEscape) == std::string::npos)
    Require(plat::Cp1252ToUtf8(cp1252) == bytes);
  // As a path text, valid UTF-8 (nothing became '?') comes back whole.
  const std::string escaped = plat::Utf8ToPathText(bytes);
  if (std::count(escaped.begin(), escaped.end(), '?') ==
      std::count(bytes.begin(), bytes.end(), '?'))
    Require(plat::Cp1252ToUtf8(escaped) == bytes);
}

// A file made at prefix + relative lies inside the scratch, is found again whatever the case of
// the relative part, carries the given name on the disk, and is removed. (The scratch folder's
// own name is left as it is: other folders beside it may differ from it in case alone.)
void CheckCreatedFile(const std::string& prefix, std::string_view relative) {
  const std::string path = prefix + std::string(relative);
  plat::File file;
  if (file.Open(path, plat::File::Access::CreateNew) != plat::kOk) return;
  Require(file.Close() == plat::kOk);
  std::string native;
  Require(plat::ResolvePath(path, native) == plat::kOk);
  std::error_code error;
  const fs::path real = fs::canonical(native, error);
  Require(!error && IsInside(real) && real != TheScratch().native);
  // A search finds it, by its own name taken as a pattern too, unless a folder's name has a
  // wildcard (a search finds nothing then).
  const std::size_t cut = relative.find_last_of("\\/");
  const std::string_view folders =
      cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut);
  Require(plat::Exists(path) == (folders.find_first_of("*?") == std::string_view::npos));
  std::string upperNative;
  Require(plat::ResolvePath(prefix + Upper(relative), upperNative) == plat::kOk);
  Require(fs::canonical(upperNative, error) == real && !error);
  Require(real.filename().string() == plat::Cp1252ToUtf8(LastComponent(path)));
  Require(plat::DeleteFile(path) == plat::kOk);
  Require(!fs::exists(real));
}

void CheckCreatedFolder(const std::string& path) {
  if (plat::CreateFolder(path) != plat::kOk) return;
  std::string native;
  Require(plat::ResolvePath(path, native) == plat::kOk);
  std::error_code error;
  const fs::path real = fs::canonical(native, error);
  Require(!error && IsInside(real) && real != TheScratch().native);
  Require(plat::RemoveFolder(path) == plat::kOk);
}

void CheckRelativePath(std::string_view relative) {
  const Scratch& scratch = TheScratch();
  const bool inside = plat::StaysInside(relative);
  if (!relative.empty() && (relative.front() == '\\' || relative.front() == '/')) Require(!inside);
  if (!inside) return;

  // Resolved against the current folder (the scratch) and from the root alike.
  std::string native;
  if (plat::ResolvePath(relative, native) == plat::kOk) {
    Require(!native.empty() && native.front() != '/');
    Require(IsInside(scratch.native / native));
  }
  const std::string whole = scratch.windows + "\\" + std::string(relative);
  if (plat::ResolvePath(whole, native) == plat::kOk) Require(IsInside(native));

  const std::string expanded = plat::ExpandPath(relative);
  Require(expanded.compare(0, scratch.windows.size(), scratch.windows) == 0);
  Require(expanded.size() == scratch.windows.size() || expanded[scratch.windows.size()] == '\\');

  CheckCreatedFile(scratch.windows + "\\", relative);
  CheckCreatedFile("", relative);
  CheckCreatedFolder(whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckEncoding(bytes);
  CheckRelativePath(bytes);
  return 0;
}
