// Choosing the game folder through its executable, and recognising the supported release of
// that executable.
#include <array>
#include <cstdint>

#include "app/FileSteps.h"
#include "app/vt2qor.h"
#include "fileservices/Errors.h"
#include "installfiles/InstallFiles.h"
#include "platform/os/Os.h"

namespace app {

using installfiles::JoinPath;

namespace {

// The supported release 1.05 of vt2.exe: its exact size and, at a fixed offset, the UTF-16LE
// text "Release" without its final zero byte.
constexpr const char* kGameExecutable = "vt2.exe";
constexpr std::int64_t kReleaseSize = 2719775;
constexpr std::int64_t kMarkerOffset = 2065840;
constexpr std::array<std::uint8_t, 13> kReleaseMarker = {0x52, 0x00, 0x65, 0x00, 0x6C, 0x00, 0x65,
                                                         0x00, 0x61, 0x00, 0x73, 0x00, 0x65};

// A selected path is cut by the length of "\vt2.exe" to give its folder.
constexpr std::size_t kExecutableSuffixLength = 8;

// Whether the name's last eight characters are a separator and "vt2.exe" in any case.
bool NamesGameExecutable(const std::string& name) {
  if (name.size() < kExecutableSuffixLength) return false;
  const std::string tail = name.substr(name.size() - kExecutableSuffixLength);
  if (tail[0] != '\\' && tail[0] != '/') return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    const char c = tail[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    if (lower != kGameExecutable[i - 1]) return false;
  }
  return true;
}

}  // namespace

void TForm1::getdirectory() {
  OpenDialog1.Execute();
  GameDir.clear();
  const std::string& name = OpenDialog1.FileName;
  if (!name.empty()) {
    selectionNamedGame_ = NamesGameExecutable(name);
    ErrorState = selectionNamedGame_ ? error_state::kNone : error_state::kNoGameSelected;
    if (name.size() > kExecutableSuffixLength)
      GameDir = name.substr(0, name.size() - kExecutableSuffixLength);
  }
  Label1.Caption = "Installationsverzeichnis: " + GameDir;
  if (!GameDir.empty()) Button8.Enabled = true;
}

void TForm1::CheckGameRelease() {
  if (!selectionNamedGame_ || GameDir.empty()) {
    ErrorState = error_state::kNoGameSelected;
    return;
  }
  ErrorState = error_state::kWrongRelease;
  // Read access is enough to recognise the release, and lets a write-protected copy pass.
  plat::File executable;
  if (executable.Open(JoinPath(GameDir, kGameExecutable), plat::File::Access::Read) != plat::kOk)
    return;
  std::int64_t size = 0;
  Check(executable.Size(size));
  if (size != kReleaseSize) return;
  Check(executable.Seek(kMarkerOffset));
  std::array<std::uint8_t, kReleaseMarker.size()> found{};
  std::uint32_t got = 0;
  Check(executable.Read(found.data(), static_cast<std::uint32_t>(found.size()), got));
  if (got != found.size()) throw plat::EInOutError(plat::kReadPastEnd);
  if (found == kReleaseMarker) ErrorState = error_state::kNone;
}

}  // namespace app
