// Kits of more than 4 GiB and of more than 65,535 members, made when the tests run by 7-Zip and
// by the kit tool from sparse files (zeros that take no room until written), in memory where the
// machine has a file system there with room (its disk may write a few dozen MB a second), and
// deleted after: a 5 GiB member installed through the console mode, its bytes
// checked by CRC-32 and size, the engine's progress moving through it; the ZIP64 records the
// kit tool writes, only when a kit needs them; an archive of 65,537 members. CTest label "large".
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ConsoleMode.h"
#include "fileservices/DiskSpaceKludge.h"
#include "kit/Kit.h"
#include "platform/msg/Msg.h"
#include "platform/os/Os.h"
#include "platform/ui/Console.h"
#include "tests/app/install_Kit.h"
#include "tests/kit/KitFolders.h"
#include "tests/support/Command.h"
#include "unzip/DirectoryReader.h"
#include "unzip/EngineState.h"
#include "unzip/Unzip.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;
using testing_support::ShellQuoted;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A file of `size` zero bytes that takes no room on the disk.
void SparseFile(const fs::path& file, std::uint64_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).close();
  fs::resize_file(file, size);
}

// The CRC-32 of `size` zero bytes, from one zeroed block and zlib's crc32_combine.
std::uint32_t ZerosCrc(std::uint64_t size) {
  const std::vector<std::uint8_t> block(1 << 20, 0);
  const uLong blockCrc = crc32(0, block.data(), static_cast<uInt>(block.size()));
  uLong crc = crc32(0, nullptr, 0);
  for (; size >= block.size(); size -= block.size()) crc = crc32_combine(crc, blockCrc, 1 << 20);
  return static_cast<std::uint32_t>(crc32(crc, block.data(), static_cast<uInt>(size)));
}

// A file's CRC-32 and size, read whole.
std::pair<std::uint32_t, std::uint64_t> CrcOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> block(4 << 20);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t size = 0;
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(in.gcount()));
    size += static_cast<std::uint64_t>(in.gcount());
  }
  return {static_cast<std::uint32_t>(crc), size};
}

bool RoomFor(const fs::path& folder, std::uint64_t bytes) {
  std::uint64_t free = 0;
  return plat::FreeBytes(folder.string(), free) == plat::kOk && free > bytes + kGiB;
}

// Whether the file system in memory has room for `bytes` and a margin: the files of a test go
// there when it has, and to the disk otherwise (a container's /dev/shm is often small).
bool MemoryHasRoomFor(std::uint64_t bytes) {
  std::error_code error;
  return fs::is_directory("/dev/shm", error) && RoomFor("/dev/shm", bytes);
}

constexpr std::uint64_t kMemberSize = 5 * kGiB;

class LargeKit : public InstallTest {
 protected:
  LargeKit() : InstallTest(/*inMemory=*/MemoryHasRoomFor(kMemberSize)) {}
  void SetUp() override {
    InstallTest::SetUp();
    // The space check asks the file system itself.
    fileservices::BindFreeSpaceQuery();
  }
};

// 7-Zip's member of 5 GiB (a ZIP64 extra field in its local header with both sizes, in its
// central header with the size alone), installed by the console mode against a space figure over
// 4 GiB; the engine's percentage rises through it, the log is as for any member.
TEST_F(LargeKit, A5GiBMemberOf7ZipInstallsThroughTheConsoleMode) {
  constexpr std::uint64_t kSize = kMemberSize;
  if (!RoomFor(gameDir(), kSize)) GTEST_SKIP() << "less than 6 GiB free for the test";
  const fs::path source = temp_ / "source";
  SparseFile(source / "Data" / "big.bin", kSize);
  const auto made = RunCommand("cd " + ShellQuoted(source) + " && 7zz a -tzip -mx=1 " +
                               ShellQuoted(installerDir() / "vt2qor.zip") + " Data/big.bin");
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  fs::remove_all(source);
  WriteManifest(Manifest("5400000000", {"Data\\big.bin"}));

  // The engine polls the abort key at each change of its percentage.
  std::vector<std::int32_t> percents;
  msg::Hooks hooks;
  hooks.keyDown = [&percents](int) {
    percents.push_back(unzip::Engine.Progress.LastPercent);
    return false;
  };
  msg::SetHooks(std::move(hooks));
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ui::ConsoleBackend backend(out, err);
  const int exitCode = app::RunConsole({"--install", (gameDir() / "vt2.exe").string()}, backend,
                                       WindowsForm(installerDir() / "vt2_qor"));
  std::string log(4096, '\0');
  std::rewind(out);
  log.resize(std::fread(log.data(), 1, log.size(), out));
  std::fclose(out);
  std::fclose(err);

  EXPECT_EQ(exitCode, app::kExitSuccess);
  EXPECT_EQ(log, "Beginne Installation...\nEntpacke Data\\big.bin...\nInstallation beendet.\n");
  const auto [crc, size] = CrcOf(gameDir() / "Data" / "big.bin");
  EXPECT_EQ(size, kSize);
  EXPECT_EQ(crc, ZerosCrc(kSize));
  fs::remove(gameDir() / "Data" / "big.bin");
  ASSERT_FALSE(percents.empty());
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
  EXPECT_GE(percents.size(), 90u);
  EXPECT_GE(percents.back(), 99);
  EXPECT_EQ(unzip::Engine.Progress.LastPercent, 100);
}

// The offset of the n-th central header of an archive without a comment, and its extra field.
struct CentralExtra {
  std::uint16_t versionNeeded = 0;
  std::string extra;
};
std::vector<CentralExtra> CentralExtras(const std::vector<std::uint8_t>& zip) {
  const auto field = [&zip](std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | zip.at(at + i);
    return value;
  };
  std::vector<CentralExtra> extras;
  std::size_t at = field(zip.size() - 22 + 16, 4);
  while (field(at, 4) == 0x02014B50) {
    const std::size_t name = field(at + 28, 2), extra = field(at + 30, 2);
    extras.push_back(
        {static_cast<std::uint16_t>(field(at + 6, 2)),
         std::string(zip.begin() + at + 46 + name, zip.begin() + at + 46 + name + extra)});
    at += 46 + name + extra + field(at + 32, 2);
  }
  return extras;
}

bool HasZip64EndRecord(const std::vector<std::uint8_t>& zip) {
  const std::string bytes(zip.begin(), zip.end());
  return bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos;
}

// The kit check extracts into a scratch folder of the system's temporary folder: here, the
// test's own.
class TemporaryFolderScope {
 public:
  explicit TemporaryFolderScope(const fs::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderScope() {
    if (old_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_.c_str(), 1);
    }
  }
  TemporaryFolderScope(const TemporaryFolderScope&) = delete;
  TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;

 private:
  std::string old_;
};

// A kit of small files carries no ZIP64 record; one with a file of just over 4 GiB carries the
// ZIP64 fields that file needs (its sizes in its local header, its size in its central header),
// and no more; both pass the kit check, which extracts every member.
TEST(LargeKitTool, WritesZip64RecordsOnlyWhenTheKitNeedsThem) {
  constexpr std::uint64_t kSize = 4 * kGiB + (64 << 20);
  testing_support::TempDir temp(/*inMemory=*/MemoryHasRoomFor(kSize));
  if (!RoomFor(temp.path(), kSize)) GTEST_SKIP() << "less than 5 GiB free for the test";
  const TemporaryFolderScope scratch(temp.path());
  const std::vector<fs::path> programs = {temp / "vt2_qor", temp / "win64.exe", temp / "win32.exe"};
  kit_test::WriteProgramStub(programs[0], kit::ProgramKind::Linux);
  kit_test::WriteProgramStub(programs[1], kit::ProgramKind::Windows64);
  kit_test::WriteProgramStub(programs[2], kit::ProgramKind::Windows32);

  kit_test::WriteFiles(temp / "small", {{"a.txt", "alpha"}, {"Data/b.txt", "bravo"}});
  kit::MakeKit(temp / "small", temp / "small-kit", programs);
  const std::vector<std::uint8_t> small = testing_support::ReadAll(temp / "small-kit/vt2qor.zip");
  EXPECT_FALSE(HasZip64EndRecord(small));
  for (const CentralExtra& entry : CentralExtras(small)) {
    EXPECT_EQ(entry.extra, "");
    EXPECT_EQ(entry.versionNeeded, 20);
  }
  EXPECT_TRUE(kit::CheckKit(temp / "small-kit").Passed());

  kit_test::WriteFiles(temp / "large", {{"a.txt", "alpha"}});
  SparseFile(temp / "large/Data/huge.bin", kSize);
  kit::MakeKit(temp / "large", temp / "large-kit", programs);
  fs::remove_all(temp / "large");
  const std::vector<std::uint8_t> large = testing_support::ReadAll(temp / "large-kit/vt2qor.zip");
  EXPECT_FALSE(HasZip64EndRecord(large));
  const std::vector<CentralExtra> extras = CentralExtras(large);
  ASSERT_EQ(extras.size(), 2u);
  EXPECT_EQ(extras[0].extra, "");  // Data/huge.bin is packed after a.txt: names sort
  std::string zip64 = std::string("\x01\x00\x08\x00", 4);
  for (int i = 0; i < 8; ++i) zip64 += static_cast<char>((kSize >> (8 * i)) & 0xFF);
  EXPECT_EQ(extras[1].extra, zip64);
  EXPECT_EQ(extras[1].versionNeeded, 45);
  const kit::CheckReport report = kit::CheckKit(temp / "large-kit");
  EXPECT_TRUE(report.Passed()) << (report.faults.empty() ? "" : report.faults[0]);
  EXPECT_NE(report.summary.find(std::to_string(kSize + 5) + " bytes uncompressed"),
            std::string::npos)
      << report.summary;
}

// The count of members saturates the end record's 16-bit fields at 65,535 (the ZIP application
// note, 4.4.1.4): a kit of 65,534 files carries no ZIP64 record, one of 65,535 a ZIP64 end record
// and its locator; the kit check reads the count from there.
TEST(LargeKitTool, AKitOf65535FilesCarriesAZip64EndRecord) {
  constexpr int kFiles = 65535;
  testing_support::TempDir temp(/*inMemory=*/true);
  const TemporaryFolderScope scratch(temp.path());
  const std::vector<fs::path> programs = {temp / "vt2_qor", temp / "win64.exe"};
  kit_test::WriteProgramStub(programs[0], kit::ProgramKind::Linux);
  kit_test::WriteProgramStub(programs[1], kit::ProgramKind::Windows64);
  fs::create_directories(temp / "source/Data");
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    std::ofstream(temp / "source/Data" / name, std::ios::binary) << (i % 1000 == 0 ? name : "");
  }
  fs::remove(temp / "source/Data/f00001");
  kit::MakeKit(temp / "source", temp / "kit-65534", programs);
  EXPECT_FALSE(HasZip64EndRecord(testing_support::ReadAll(temp / "kit-65534/vt2qor.zip")));

  std::ofstream(temp / "source/Data/f00001", std::ios::binary).close();
  kit::MakeKit(temp / "source", temp / "kit-65535", programs);
  fs::remove_all(temp / "source");
  EXPECT_TRUE(HasZip64EndRecord(testing_support::ReadAll(temp / "kit-65535/vt2qor.zip")));
  const kit::CheckReport report = kit::CheckKit(temp / "kit-65535");
  EXPECT_TRUE(report.Passed()) << (report.faults.empty() ? "" : report.faults[0]);
  EXPECT_EQ(report.summary.rfind("65535 members, 65535 file lines, ", 0), 0u) << report.summary;
}

// Little-endian fields, appended to a record.
void Put(std::string& record, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) record += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An archive of more than 4 GiB, its second member's local header and its directory past 4 GiB:
// a stored member of 4 GiB + 1 zeros (a hole of the sparse file), then "b.txt". Its records as
// a ZIP64 writer lays them out (the ZIP application note, 4.3.7, 4.3.12, 4.3.14 to 4.3.16, 4.5.3),
// written here field by field around the hole.
TEST(LargeArchives, AMemberWhoseHeaderLiesPast4GiB) {
  constexpr std::uint64_t kHole = 4 * kGiB + 1;
  testing_support::TempDir temp(/*inMemory=*/true);
  const fs::path archive = temp / "big.zip";
  std::string first;  // a.bin's local header: stored, sizes in its ZIP64 extra field
  Put(first, 0x04034B50, 4);
  Put(first, 45, 2);
  Put(first, 0, 2);
  Put(first, 0, 2);
  Put(first, 0x5A216000, 4);  // 2025-01-01 12:00
  Put(first, ZerosCrc(kHole), 4);
  Put(first, 0xFFFFFFFF, 4);
  Put(first, 0xFFFFFFFF, 4);
  Put(first, 5, 2);
  Put(first, 20, 2);
  first += "a.bin";
  Put(first, 0x0001, 2);
  Put(first, 16, 2);
  Put(first, kHole, 8);
  Put(first, kHole, 8);
  const std::uint64_t second = first.size() + kHole;
  std::string rest;  // b.txt, then the directory and the end records
  Put(rest, 0x04034B50, 4);
  Put(rest, 20, 2);
  Put(rest, 0, 2);
  Put(rest, 0, 2);
  Put(rest, 0x5A216000, 4);
  Put(rest, crc32(0, reinterpret_cast<const Bytef*>("bravo"), 5), 4);
  Put(rest, 5, 4);
  Put(rest, 5, 4);
  Put(rest, 5, 2);
  Put(rest, 0, 2);
  rest += "b.txtbravo";
  const std::uint64_t directory = second + rest.size();
  const auto central = [&rest](const char* name, std::uint32_t crc, std::uint32_t size,
                               std::uint32_t offset, const std::string& zip64) {
    Put(rest, 0x02014B50, 4);
    Put(rest, 45, 2);
    Put(rest, 45, 2);
    Put(rest, 0, 2);
    Put(rest, 0, 2);
    Put(rest, 0x5A216000, 4);
    Put(rest, crc, 4);
    Put(rest, size, 4);
    Put(rest, size, 4);
    Put(rest, 5, 2);
    Put(rest, zip64.size(), 2);
    Put(rest, 0, 2);
    Put(rest, 0, 2);
    Put(rest, 0, 2);
    Put(rest, 0x20, 4);
    Put(rest, offset, 4);
    rest += name;
    rest += zip64;
  };
  std::string zip64;
  Put(zip64, 0x0001, 2);
  Put(zip64, 16, 2);
  Put(zip64, kHole, 8);
  Put(zip64, kHole, 8);
  central("a.bin", ZerosCrc(kHole), 0xFFFFFFFF, 0, zip64);
  zip64.clear();
  Put(zip64, 0x0001, 2);
  Put(zip64, 8, 2);
  Put(zip64, second, 8);
  central("b.txt", crc32(0, reinterpret_cast<const Bytef*>("bravo"), 5), 5, 0xFFFFFFFF, zip64);
  const std::uint64_t end = second + rest.size();
  Put(rest, 0x06064B50, 4);
  Put(rest, 44, 8);
  Put(rest, 45, 2);
  Put(rest, 45, 2);
  Put(rest, 0, 8);
  Put(rest, 2, 8);
  Put(rest, 2, 8);
  Put(rest, end - directory, 8);
  Put(rest, directory, 8);
  Put(rest, 0x07064B50, 4);
  Put(rest, 0, 4);
  Put(rest, end, 8);
  Put(rest, 1, 4);
  Put(rest, 0x06054B50, 4);
  Put(rest, 0, 4);
  Put(rest, 0xFFFFFFFF, 4);
  Put(rest, 0xFFFFFFFF, 4);
  Put(rest, 0xFFFFFFFF, 4);
  Put(rest, 0, 2);
  {
    std::ofstream out(archive, std::ios::binary);
    out << first;
    out.seekp(static_cast<std::streamoff>(second));
    out << rest;
  }
  ASSERT_GT(fs::file_size(archive), 4 * kGiB);

  const std::string dest = (temp / "dest").string();
  EXPECT_EQ(unzip::ExtractByName(archive.string().c_str(), dest.c_str(), "b.txt"), 1);
  EXPECT_EQ(testing_support::ReadAll(temp / "dest/b.txt"), Bytes("bravo"));
  // Through its offset alone, as the kit check reaches members.
  std::string output = (temp / "dest/again.txt").string();
  EXPECT_EQ(unzip::ExtractMember(archive.string().c_str(), output.data(),
                                 static_cast<std::int64_t>(second), 0, 0),
            unzip::zrOk);
  EXPECT_EQ(testing_support::ReadAll(temp / "dest/again.txt"), Bytes("bravo"));
}

// 7-Zip's archive of 65,537 members (and their folder): a ZIP64 end record holds the count.
TEST(LargeArchives, SevenZipArchiveOfMoreThan65535Members) {
  constexpr int kMembers = 65537;
  testing_support::TempDir temp(/*inMemory=*/true);
  fs::create_directories(temp / "many");
  for (int i = 0; i < kMembers; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05d", i);
    std::ofstream(temp / "many" / name, std::ios::binary) << (i % 1000 == 0 ? name : "");
  }
  const auto made = RunCommand("cd " + ShellQuoted(temp.path()) + " && 7zz a -tzip -mx=1 " +
                               ShellQuoted(temp / "many.zip") + " many");
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  fs::remove_all(temp / "many");
  const std::string archive = (temp / "many.zip").string();
  EXPECT_TRUE(HasZip64EndRecord(testing_support::ReadAll(archive)));

  unzip::DirectoryScan scan;
  std::int64_t files = 0;
  for (std::int32_t r = unzip::OpenDirectory(archive.c_str(), scan); r == unzip::zrOk;
       r = unzip::NextDirectoryEntry(scan)) {
    if (std::string(scan.Name).back() != '\\') ++files;
  }
  EXPECT_EQ(files, kMembers);
  const std::string dest = (temp / "dest").string();
  EXPECT_EQ(unzip::ExtractByName(archive.c_str(), dest.c_str(), "many\\m65536"), 1);
  EXPECT_EQ(unzip::ExtractByName(archive.c_str(), dest.c_str(), "many\\m6500?"), 10);
  EXPECT_EQ(testing_support::ReadAll(temp / "dest/many/m65000"), Bytes("m65000"));
  EXPECT_TRUE(fs::exists(temp / "dest/many/m65536"));
}

}  // namespace
}  // namespace install_test
