// The one reading of a manifest or record line that the backup step, the engine, the journal,
// the uninstallation and the kit tool's check share.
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

// The components of a relative path in its tidy form (plat::TidyPath), the one reading the
// engine gives a member's name: empty and "." components name nothing.
std::vector<std::string> Components(std::string_view rel) {
  std::vector<std::string> parts;
  const std::string tidy = plat::TidyPath(rel);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tidy.size(); ++i) {
    if (i < tidy.size() && tidy[i] != '\\') continue;
    if (i > start) parts.push_back(tidy.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(plat::cp1252::ToUpper(static_cast<std::uint8_t>(c)));
  return folded;
}

// Characters Windows refuses in a file name beside the control characters 0x00-0x1F (the
// separators \ and / divide the path).
bool ForbiddenInName(char c) {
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

LineReading ReadingOfLine(const std::string& rel) {
  const auto refused = [](LineRefusal refusal, char character = 0) {
    return LineReading{LineUse::Invalid, refusal, character};
  };
  for (const char c : rel) {
    if (static_cast<unsigned char>(c) < 0x20) return refused(LineRefusal::ControlCharacter, c);
    if (ForbiddenInName(c)) return refused(LineRefusal::ForbiddenCharacter, c);
  }
  if (!plat::StaysInside(rel)) return refused(LineRefusal::LeavesGameFolder);
  const std::vector<std::string> parts = Components(rel);
  if (parts.empty()) return {LineUse::NoFile};
  if (IsSeparator(rel.back())) return refused(LineRefusal::NamesFolder);
  // The backup tree and the journal in it belong to the installer: a line there would have the
  // engine overwrite kept originals, and a top-level file named like the journal would have its
  // original kept in the journal's place.
  const std::string first = Folded(parts.front());
  if (first == Folded(BackupFolderName) || first == Folded(JournalName))
    return refused(LineRefusal::InstallersOwn);
  return {LineUse::File};
}

LineUse UseOfLine(const std::string& rel) {
  return ReadingOfLine(rel).use;
}

std::string RefusalReason(const LineReading& reading) {
  switch (reading.refusal) {
    case LineRefusal::None:
      return std::string();
    case LineRefusal::ControlCharacter:
      if (reading.character == '\0') return "holds a NUL byte";
      return "holds the control character " +
             std::to_string(static_cast<unsigned char>(reading.character));
    case LineRefusal::ForbiddenCharacter:
      return std::string("holds the character '") + reading.character +
             "', which Windows forbids in names";
    case LineRefusal::LeavesGameFolder:
      return "leaves the game folder (a leading separator or '..')";
    case LineRefusal::NamesFolder:
      return "names a folder, not a file";
    case LineRefusal::InstallersOwn:
      return "names the installer's own backup folder or journal";
  }
  return std::string();
}

std::string FileKey(const std::string& rel) {
  std::string key;
  for (const std::string& part : Components(rel)) {
    if (!key.empty()) key += '\\';
    key += Folded(part);
  }
  return key;
}

}  // namespace installfiles
