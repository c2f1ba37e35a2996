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

constexpr std::size_t kHashDigits = 8;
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

std::string Hex(std::uint32_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = kDigits[value & 15];
  return text;
}

bool IsHex(std::string_view text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool IsKind(char c) {
  switch (static_cast<JournalKind>(c)) {
    case JournalKind::Installer:
    case JournalKind::Folder:
    case JournalKind::Moved:
    case JournalKind::Kept:
    case JournalKind::New:
      return true;
  }
  return false;
}

}  // namespace

std::string JournalLine(const JournalEntry& entry) {
  std::string line(1, static_cast<char>(entry.kind));
  line += ' ';
  line += entry.text;
  return line + ' ' + Hex(Fnv1a(line), kHashDigits);
}

bool ParseJournalLine(std::string_view line, JournalEntry& entry) {
  if (line.size() < 3 + kHashDigits || line[1] != ' ' || !IsKind(line[0])) return false;
  const std::size_t hashAt = line.size() - kHashDigits;
  const std::string_view hash = line.substr(hashAt);
  if (line[hashAt - 1] != ' ' || !IsHex(hash)) return false;
  const std::string_view hashed = line.substr(0, hashAt - 1);
  if (Hex(Fnv1a(hashed), kHashDigits) != hash) return false;
  entry.kind = static_cast<JournalKind>(line[0]);
  entry.text = std::string(line.substr(2, hashAt - 3));
  return true;
}

JournalContents ReadJournal(const std::string& path) {
  JournalContents contents;
  std::unique_ptr<TextFileReader> reader;
  try {
    reader = std::make_unique<TextFileReader>(path);
  } catch (const plat::EInOutError& error) {
    if (error.Code() == plat::kFileNotFound || error.Code() == plat::kPathNotFound) return contents;
    throw;
  }
  contents.present = true;
  bool first = true;
  while (!reader->Eof()) {
    const std::string line = reader->ReadLine();
    JournalEntry entry{};
    const bool valid = reader->LineEnded() && ParseJournalLine(line, entry);
    if (first) {
      first = false;
      if (valid && entry.kind == JournalKind::Installer) {
        contents.installerId = entry.text;
        continue;
      }
      // Without its first line the journal was cut short as it was made: it holds no intent.
      break;
    }
    if (valid && entry.kind != JournalKind::Installer) contents.entries.push_back(entry);
  }
  return contents;
}

JournalWriter::JournalWriter(const std::string& path, const std::string& installerId)
    : file_(path, TextFileWriter::Mode::New) {
  file_.WriteLine(JournalLine({JournalKind::Installer, installerId}));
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

std::string ReadInstallerId(const std::string& installerDir) {
  try {
    TextFileReader reader(JoinPath(installerDir, InstallerIdName));
    const std::string id = reader.ReadLine();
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
