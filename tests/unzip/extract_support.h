// Helpers of the extraction suites: archives written into a scratch folder, raw deflate
// streams, a recorder of report events and a scope for the message hooks.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msg/Msg.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/ZipWriter.h"
#include "unzip/Unzip.h"

namespace extract_support {

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// A raw deflate stream (no zlib header), as method 8 stores it; with a flush other than
// Z_FINISH, a stream that goes on (no final block yet).
inline std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data, int level = 9,
                                         int flush = Z_FINISH) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&stream, data.size()) + 16);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::uint32_t Crc32(const std::vector<std::uint8_t>& data) {
  return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A deflated member holding content.
inline testing_support::ZipMember DeflatedMember(std::string name,
                                                 const std::vector<std::uint8_t>& content) {
  testing_support::ZipMember member;
  member.name = std::move(name);
  member.data = Deflate(content);
  member.method = 8;
  member.size = static_cast<std::uint32_t>(content.size());
  member.crc = Crc32(content);
  return member;
}

// Text of a given length that compresses well but not to nothing.
inline std::vector<std::uint8_t> SampleText(std::size_t size) {
  std::vector<std::uint8_t> text(size);
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<std::uint8_t>("Veltragon 2 Qorvane "[i % 20] + (i / 997) % 3);
  }
  return text;
}

inline testing_support::ZipArchivePlan Archive(std::vector<testing_support::ZipMember> members) {
  testing_support::ZipArchivePlan plan;
  plan.members = std::move(members);
  return plan;
}

// Bytes that do not compress: deflated, they span many input refills.
inline std::vector<std::uint8_t> RandomBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 0x2545F491u;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;  // Numerical Recipes' linear congruential generator
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

// A native path as the engine writes it into its records, with '\' separators.
inline std::string WindowsForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Writes the archive into folder/name and returns its path.
inline std::string WriteArchive(const std::filesystem::path& folder,
                                const testing_support::ZipArchivePlan& plan,
                                testing_support::ZipLayout* layout = nullptr,
                                std::string_view name = "test.zip") {
  const std::filesystem::path path = folder / name;
  testing_support::WriteAll(path, testing_support::WriteZip(plan, layout));
  return path.string();
}

// One report event as the callback saw it.
struct Event {
  std::int32_t code;
  std::int32_t status;
  std::string name;
  std::int32_t size;
  std::int32_t packedSize;
  std::int32_t dateTime;
  std::int32_t attributes;
  std::uint16_t method;
  std::int8_t ratio;
  bool isFolder;
  std::int64_t size64;
  std::int64_t packedSize64;
};

// Events of the last call, collected by Record.
inline std::vector<Event>& Events() {
  static std::vector<Event> events;
  return events;
}

inline void Record(std::int32_t code, unzip::TReportRecord* record) {
  Events().push_back({code, record->Status, record->Name, record->Size, record->PackedSize,
                      record->DateTime, record->Attributes, record->Method, record->Ratio,
                      record->IsFolder, record->Size64, record->PackedSize64});
}

// Event codes in the order they came.
using Order = std::vector<std::int32_t>;

// The event codes only, with every run of byte counts folded into one rpBytesWritten.
inline Order EventOrder() {
  Order order;
  for (const Event& event : Events()) {
    const std::int32_t code =
        event.status == unzip::rpBytesWritten ? unzip::rpBytesWritten : event.code;
    if (code == unzip::rpBytesWritten && !order.empty() && order.back() == code) continue;
    order.push_back(code);
  }
  return order;
}

// Installs message hooks for one test and puts the quiet defaults back afterwards.
class HookScope {
 public:
  explicit HookScope(msg::Hooks hooks) { msg::SetHooks(std::move(hooks)); }
  ~HookScope() { msg::ResetHooks(); }
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;
};

// Every file and folder below root, as '/'-separated relative paths, sorted.
inline std::vector<std::string> Listing(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.push_back(std::filesystem::relative(entry.path(), root).generic_string() +
                    (entry.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace extract_support
