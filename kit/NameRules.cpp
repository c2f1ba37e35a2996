// The rule for a manifest line or a member name: it must name one file inside the game folder,
// in a name that Windows can hold, that the installer's own reading of a line takes as a file.
#include <string>

#include "installfiles/InstallFiles.h"
#include "kit/Kit.h"
#include "unzip/ziptypes.h"

namespace kit {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

std::string InvalidNameReason(std::string_view name) {
  if (name.empty()) return "is empty";
  const std::string text(name);
  // What the installer refuses, in its own words.
  const installfiles::LineReading reading = installfiles::ReadingOfLine(text);
  if (reading.use == installfiles::LineUse::Invalid) return installfiles::RefusalReason(reading);
  // Beyond that, a kit names each file in one spelling, and in a name the engine writes on
  // every system (its rule for member names: no trailing dot or space, no device name).
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string component(name.substr(start, end - start));
    if (component.empty()) return "has an empty folder name (two separators in a row)";
    if (component == ".") return "has a '.' folder";
    if (!unzip::HoldsOnWindows(component.c_str())) {
      if (component.back() == '.' || component.back() == ' ')
        return "has a name ending in a dot or a space, which Windows drops";
      return "uses the device name '" + component + "'";
    }
    start = end + 1;
  }
  return std::string();
}

}  // namespace kit
