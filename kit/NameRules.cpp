// The rule for a manifest line or a member name: it must name one file inside the game folder,
// in a name that Windows can hold, that the installer's own reading of a line takes as a file.
#include <array>
#include <cctype>
#include <string>

#include "installfiles/InstallFiles.h"
#include "kit/Kit.h"
#include "platform/os/Os.h"

namespace kit {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Names Windows gives to devices, with or without an extension (Microsoft, "Naming Files,
// Paths, and Namespaces").
bool IsDeviceName(std::string_view component) {
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  static constexpr std::array<std::string_view, 2> kNumbered = {"COM", "LPT"};
  const std::string_view stem = component.substr(0, component.find('.'));
  std::string upper;
  for (const char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string_view device : kDevices)
    if (upper == device) return true;
  for (const std::string_view device : kNumbered)
    if (upper.size() == 4 && upper.starts_with(device) && upper[3] >= '1' && upper[3] <= '9')
      return true;
  return false;
}

}  // namespace

std::string InvalidNameReason(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.find('\0') != std::string_view::npos) return "holds a NUL byte";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return "holds the control character " + std::to_string(byte);
    // The characters Windows forbids in names (Microsoft, "Naming Files, Paths, and
    // Namespaces"); '*' and '?' would also make the line a pattern for several members.
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return std::string("holds the character '") + c + "', which Windows forbids in names";
  }
  if (!plat::StaysInside(name)) return "leaves the game folder (a leading separator or '..')";
  if (IsSeparator(name.back())) return "names a folder, not a file";
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (component.empty()) return "has an empty folder name (two separators in a row)";
    if (component == ".") return "has a '.' folder";
    if (component.back() == '.' || component.back() == ' ')
      return "has a name ending in a dot or a space, which Windows drops";
    if (IsDeviceName(component)) return "uses the device name '" + std::string(component) + "'";
    start = end + 1;
  }
  // What the installer itself refuses beyond the names above: its own backup tree and journal.
  if (installfiles::UseOfLine(std::string(name)) != installfiles::LineUse::File)
    return "names the installer's own backup folder or journal";
  return std::string();
}

}  // namespace kit
