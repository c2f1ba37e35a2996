/*
 * Writes and reads the run journal. Each line is a kind character, a space, the text, a space and
 * eight uppercase hex digits of the FNV-1a hash of everything before that last space, so a line
 * that was cut short or altered fails to parse. ReadJournal takes a valid Installer line only as
 * the first line, collects flags and the Folder, Moved, Kept and New entries, and marks the
 * journal damaged when any line follows an invalid one. JournalWriter writes the head and commits
 * it, and AppendToJournal cuts an unfinished tail before adding one line. The installer id is 32
 * hex digits, read from the installer folder or made from four random 32-bit values.
 */
#include "app/RunJournal.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>

#include "fileservices/Errors.h"

namespace app {

using installfiles::InstallerIdName;
using installfiles::JoinPath;
using installfiles::TextFileReader;
using installfiles::TextFileWriter;

namespace {

// Eight hex digits hold the 32-bit hash.
constexpr std::size_t kHashDigits = 8;
// Four 32-bit values printed with kHashDigits digits each.
constexpr std::size_t kIdDigits = 32;

// FNV-1a, 32 bits: offset basis 2166136261, prime 16777619 (Fowler, Noll, Vo).
std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Fills from the last digit leftward, one nibble at a time, and keeps only the low digits:
// Hex(0x1F, 4) gives "000F" after one step and "001F" after two.
std::string Hex(std::uint32_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = kDigits[value & 15];
  return text;
}

// Accepts only uppercase, as Hex writes it, so a lowercase hash fails. Empty text passes, so
// callers check the length first.
bool IsHex(std::string_view text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Any character that is not one of these enumerators, including a damaged one, is rejected before
// the line is used.
bool IsKind(char c) {
  switch (static_cast<JournalKind>(c)) {
    case JournalKind::Installer:
    case JournalKind::InstallerFolder:
    case JournalKind::BackupFolderFound:
    case JournalKind::Folder:
    case JournalKind::Moved:
    case JournalKind::Kept:
    case JournalKind::New:
    case JournalKind::Ended:
    case JournalKind::UninstallBegun:
      return true;
  }
  return false;
}

}  // namespace

// For kind K and text t the line is "K t HHHHHHHH", with the hash taken over "K t".
std::string JournalLine(const JournalEntry& entry) {
  std::string line(1, static_cast<char>(entry.kind));
  line += ' ';
  line += entry.text;
  return line + ' ' + Hex(Fnv1a(line), kHashDigits);
}

bool ParseJournalLine(std::string_view line, JournalEntry& entry) {
  // Eleven characters is the shortest line: kind, space, empty text, space and hash.
  if (line.size() < 3 + kHashDigits || line[1] != ' ' || !IsKind(line[0])) return false;
  const std::size_t hashAt = line.size() - kHashDigits;
  const std::string_view hash = line.substr(hashAt);
  if (line[hashAt - 1] != ' ' || !IsHex(hash)) return false;
  const std::string_view hashed = line.substr(0, hashAt - 1);
  // The hash is computed again over the kind, the space and the text; any changed or missing
  // character makes it differ.
  if (Hex(Fnv1a(hashed), kHashDigits) != hash) return false;
  entry.kind = static_cast<JournalKind>(line[0]);
  entry.text = std::string(line.substr(2, hashAt - 3));
  return true;
}

JournalContents ReadJournal(const std::string& path) {
  JournalContents contents;
  // Only opening the file is guarded: a missing file or path returns contents with present false,
  // and any other error propagates.
  std::unique_ptr<TextFileReader> reader;
  try {
    reader = std::make_unique<TextFileReader>(path);
  } catch (const plat::EInOutError& error) {
    if (error.Code() == plat::kFileNotFound || error.Code() == plat::kPathNotFound) return contents;
    throw;
  }
  contents.present = true;
  bool first = true;
  bool wrongBefore = false;  // a wrong line was read, with this one after it
  while (!reader->Eof()) {
    const std::string line = reader->ReadLine();
    JournalEntry entry{};
    // A line without its line end was cut short while being written and counts as invalid.
    const bool valid = reader->LineEnded() && ParseJournalLine(line, entry);
    // Damage is a line after an invalid one. An invalid last line alone is only a write that was
    // cut short.
    if (wrongBefore) contents.damaged = true;
    // A valid Installer line found later is ignored below.
    if (first) {
      first = false;
      if (valid && entry.kind == JournalKind::Installer) {
        contents.installerId = entry.text;
        continue;
      }
    }
    if (!valid) {
      wrongBefore = true;
      continue;
    }
    switch (entry.kind) {
      case JournalKind::Installer:
        break;
      case JournalKind::InstallerFolder:
        contents.installerFolder = entry.text;
        break;
      case JournalKind::BackupFolderFound:
        contents.backupFolderFound = true;
        break;
      case JournalKind::Ended:
        contents.ended = true;
        break;
      case JournalKind::UninstallBegun:
        contents.uninstallBegun = true;
        break;
      case JournalKind::Folder:
      case JournalKind::Moved:
      case JournalKind::Kept:
      case JournalKind::New:
        contents.entries.push_back(std::move(entry));
        break;
    }
  }
  // A journal whose first line is not its head either was cut short as that line was written
  // (nothing after it, nothing announced) or lost that line later.
  if (contents.installerId.empty() && (contents.Announced() || contents.uninstallBegun))
    contents.damaged = true;
  return contents;
}

std::vector<JournalEntry> JournalHead(const std::string& installerId,
                                      const std::string& installerDir, bool backupFolderFound) {
  std::vector<JournalEntry> head = {{JournalKind::Installer, installerId},
                                    {JournalKind::InstallerFolder, installerDir}};
  // The text is empty because the flag is all this line tells.
  if (backupFolderFound) head.push_back({JournalKind::BackupFolderFound, std::string()});
  return head;
}

JournalWriter::JournalWriter(const std::string& path, TextFileWriter::Mode mode,
                             const std::vector<JournalEntry>& head)
    : file_(path, mode) {
  // The head is committed before any entry, so an entry on disk always has its head before it.
  for (const JournalEntry& entry : head) file_.AddLine(JournalLine(entry));
  file_.Commit();
}

void JournalWriter::Add(const JournalEntry& entry) {
  file_.AddLine(JournalLine(entry));
}

void JournalWriter::Commit() {
  file_.Commit();
}

void JournalWriter::Close() {
  file_.Close();
}

void AppendToJournal(const std::string& path, const JournalEntry& entry) {
  plat::File file;
  const plat::ErrorCode opened = file.Open(path, plat::File::Access::ReadWrite);
  // With no journal there is nothing to append to, and no journal is made.
  if (opened == plat::kFileNotFound || opened == plat::kPathNotFound) return;
  if (opened != plat::kOk) throw plat::EInOutError(opened);
  // The end of the last line that ended (CR LF): what follows it was cut short.
  std::int64_t kept = 0;
  std::int64_t offset = 0;
  char previous = 0;
  std::vector<char> block(4096);
  for (;;) {
    std::uint32_t got = 0;
    if (const plat::ErrorCode code =
            file.Read(block.data(), static_cast<std::uint32_t>(block.size()), got))
      throw plat::EInOutError(code);
    if (got == 0) break;
    for (std::uint32_t i = 0; i < got; ++i) {
      // previous carries across blocks, so a CR LF pair split between two reads still counts.
      if (previous == '\r' && block[i] == '\n') kept = offset + i + 1;
      previous = block[i];
    }
    offset += got;
  }
  const auto check = [](plat::ErrorCode code) {
    if (code != plat::kOk) throw plat::EInOutError(code);
  };
  // In "A\r\nB" kept is 3, so the partial "B" is cut off before the new line is written.
  if (offset != kept) check(file.Truncate(kept));
  check(file.Seek(kept));
  const std::string line = JournalLine(entry) + "\r\n";
  std::uint32_t put = 0;
  check(file.Write(line.data(), static_cast<std::uint32_t>(line.size()), put));
  // A short write is reported as a full disk.
  if (put != line.size()) throw plat::EInOutError(plat::kDiskFull);
  if (const plat::ErrorCode code = file.Flush()) throw plat::EInOutError(code);
  if (const plat::ErrorCode code = file.Close()) throw plat::EInOutError(code);
}

std::string ReadInstallerId(const std::string& installerDir) {
  try {
    TextFileReader reader(JoinPath(installerDir, InstallerIdName));
    const std::string id = reader.ReadLine();
    // Content that is not 32 uppercase hex digits with a line end gives an empty id, as a missing
    // file does.
    if (reader.LineEnded() && id.size() == kIdDigits && IsHex(id)) return id;
  } catch (const plat::EInOutError& error) {
    if (error.Code() != plat::kFileNotFound) throw;
  }
  return std::string();
}

std::string EnsureInstallerId(const std::string& installerDir) {
  std::string id = ReadInstallerId(installerDir);
  if (!id.empty()) return id;
  std::random_device device;
  // Four random_device values and the steady clock are mixed, so two runs in the same process do
  // not get the same id.
  std::seed_seq seed{
      device(), device(), device(), device(),
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < kIdDigits / kHashDigits; ++i) id += Hex(random(), kHashDigits);
  TextFileWriter writer(JoinPath(installerDir, InstallerIdName));
  writer.WriteLine(id);
  writer.Close();
  return id;
}

}  // namespace app
