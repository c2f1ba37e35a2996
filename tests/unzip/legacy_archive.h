// Test data for the shrunk and imploded decoders. A minimal reader of the committed real archives:
// the central directory's entries and each member's compressed bytes, with the rest of the archive
// after them (as member extraction would find it). Enough for archives without ZIP64 records or
// archive comments that contain an end record's signature.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace legacy_test {

struct ArchiveMember {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::int32_t uncompressedSize = 0;
  std::vector<std::uint8_t> data;   // the compressed bytes
  std::vector<std::uint8_t> after;  // the archive's bytes that follow them
};

inline std::uint32_t Little(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  if (at + size > bytes.size()) throw std::runtime_error("archive field out of range");
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

inline std::vector<ArchiveMember> ReadArchive(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> zip = testing_support::ReadAll(file);
  std::size_t end = zip.size() < 22 ? 0 : zip.size() - 22;
  while (end > 0 && Little(zip, end, 4) != 0x06054b50u) --end;
  if (Little(zip, end, 4) != 0x06054b50u) throw std::runtime_error("no end record");
  const std::uint32_t entries = Little(zip, end + 10, 2);
  std::size_t at = Little(zip, end + 16, 4);

  std::vector<ArchiveMember> members;
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (Little(zip, at, 4) != 0x02014b50u) throw std::runtime_error("bad directory entry");
    ArchiveMember member;
    member.flags = static_cast<std::uint16_t>(Little(zip, at + 8, 2));
    member.method = static_cast<std::uint16_t>(Little(zip, at + 10, 2));
    member.crc = Little(zip, at + 16, 4);
    const std::uint32_t packed = Little(zip, at + 20, 4);
    member.uncompressedSize = static_cast<std::int32_t>(Little(zip, at + 24, 4));
    const std::uint32_t nameLength = Little(zip, at + 28, 2);
    const std::size_t local = Little(zip, at + 42, 4);
    member.name.assign(zip.begin() + at + 46, zip.begin() + at + 46 + nameLength);
    at += 46 + nameLength + Little(zip, at + 30, 2) + Little(zip, at + 32, 2);

    if (Little(zip, local, 4) != 0x04034b50u) throw std::runtime_error("bad local header");
    const std::size_t data = local + 30 + Little(zip, local + 26, 2) + Little(zip, local + 28, 2);
    if (data + packed > zip.size()) throw std::runtime_error("member data out of range");
    member.data.assign(zip.begin() + data, zip.begin() + data + packed);
    member.after.assign(zip.begin() + data + packed, zip.end());
    members.push_back(std::move(member));
  }
  return members;
}

// Reproducible incompressible bytes (a linear congruential generator's high bytes).
inline std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  for (auto& byte : out) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

inline std::filesystem::path LegacyDir() {
  return testing_support::FixturesDir() / "legacy";
}

}  // namespace legacy_test
