// The one reading of a manifest or record line that the backup step, the engine, the journal
// and the uninstallation share.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installfiles/InstallFiles.h"
#include "platform/os/Cp1252.h"
#include "platform/os/Os.h"

namespace installfiles {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The components of a relative path, leaving out empty ones and ".".
std::vector<std::string_view> Components(std::string_view rel) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    if (i < rel.size() && !IsSeparator(rel[i])) continue;
    const std::string_view part = rel.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(plat::cp1252::ToUpper(static_cast<std::uint8_t>(c)));
  return folded;
}

// Characters Windows refuses in a file name: the control characters 0x00-0x1F and
// < > : " | ? * (the separators \ and / divide the path).
bool ForbiddenInName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20) return true;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

}  // namespace

LineUse UseOfLine(const std::string& rel) {
  const std::vector<std::string_view> parts = Components(rel);
  if (!plat::StaysInside(rel)) return LineUse::Invalid;
  if (parts.empty()) return LineUse::NoFile;
  for (const char c : rel)
    if (ForbiddenInName(c)) return LineUse::Invalid;
  if (IsSeparator(rel.back())) return LineUse::Invalid;
  // The backup tree and the journal in it belong to the installer: a line there would have the
  // engine overwrite kept originals, and a top-level file named like the journal would have its
  // original kept in the journal's place.
  const std::string first = Folded(parts.front());
  if (first == Folded(BackupFolderName) || first == Folded(JournalName)) return LineUse::Invalid;
  return LineUse::File;
}

std::string FileKey(const std::string& rel) {
  std::string key;
  for (const std::string_view part : Components(rel)) {
    if (!key.empty()) key += '\\';
    key += Folded(part);
  }
  return key;
}

}  // namespace installfiles
