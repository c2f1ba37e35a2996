// Archives of any size and layout: ZIP64 records and extra fields, archives behind a prefix, and
// what a directory may not claim (lying ZIP64 fields, members that share bytes or reach into the
// directory, a local header that is not the one the directory describes, a member shorter than
// its size, more than the disk holds): such archives are refused and leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/unzip/extract_support.h"
#include "unzip/DirectoryReader.h"
#include "unzip/EngineState.h"
#include "unzip/Unzip.h"

namespace {

using extract_support::Archive;
using extract_support::Bytes;
using extract_support::DeflatedMember;
using extract_support::EventOrder;
using extract_support::Events;
using extract_support::Listing;
using extract_support::Order;
using extract_support::Record;
using extract_support::SampleText;
using extract_support::WriteArchive;
using testing_support::ReadAll;
using testing_support::StoredMember;
using testing_support::TempDir;
using testing_support::WriteAll;
using testing_support::ZipArchivePlan;
using testing_support::ZipLayout;
using testing_support::ZipMember;
using namespace unzip;

void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A change to an archive's records, named for what it makes the archive claim.
struct DirectoryEdit {
  const char* name;
  void (*apply)(std::vector<std::uint8_t>& bytes, const ZipLayout& layout);
};

class Zip64Test : public testing::Test {
 protected:
  void SetUp() override {
    Events().clear();
    std::filesystem::create_directory(dest());
  }
  std::filesystem::path dest() const { return dir_ / "dest"; }
  std::string WriteBytes(const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path path = dir_ / "test.zip";
    WriteAll(path, bytes);
    return path.string();
  }
  std::int32_t Extract(const std::string& archive, const char* pattern = "*.*") const {
    return ExtractWithCallbacks(archive.c_str(), dest().string().c_str(), pattern, Record, nullptr);
  }
  // The archive of plan with one edit of its records: its directory is refused whole, by the
  // walk and by extraction by name, and nothing is written.
  void ExpectRefusedWhole(const ZipArchivePlan& plan, const DirectoryEdit& edit) const {
    SCOPED_TRACE(edit.name);
    ZipLayout layout;
    std::vector<std::uint8_t> bytes = testing_support::WriteZip(plan, &layout);
    edit.apply(bytes, layout);
    const std::string archive = WriteBytes(bytes);
    DirectoryScan scan;
    EXPECT_EQ(OpenDirectory(archive.c_str(), scan), zrBadArchive);
    EXPECT_EQ(Extract(archive), zrNoDirectory);
    EXPECT_TRUE(Listing(dest()).empty());
  }

  TempDir dir_;
};

// The members of the tests below: a folder, a stored and a deflated file.
std::vector<ZipMember> ThreeMembers(bool zip64) {
  std::vector<ZipMember> members = {StoredMember("docs/", ""), StoredMember("docs/a.txt", "alpha"),
                                    DeflatedMember("b.txt", SampleText(5000))};
  for (ZipMember& member : members) member.zip64 = zip64;
  return members;
}

void ExpectThreeMembers(const std::filesystem::path& dest) {
  EXPECT_EQ(Listing(dest), (std::vector<std::string>{"b.txt", "docs/", "docs/a.txt"}));
  EXPECT_EQ(ReadAll(dest / "docs" / "a.txt"), Bytes("alpha"));
  EXPECT_EQ(ReadAll(dest / "b.txt"), SampleText(5000));
}

// ZIP64 records where a writer puts them: in the end record only, in the extra fields only, or
// both; with the archive behind a stub whose length its offsets leave out, or not.
TEST_F(Zip64Test, ReadsZip64RecordsAndArchivesBehindAPrefix) {
  for (const bool zip64End : {false, true}) {
    for (const bool zip64Members : {false, true}) {
      for (const bool afterStub : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "end " << zip64End << " members " << zip64Members << " stub " << afterStub);
        ZipArchivePlan plan = Archive(ThreeMembers(zip64Members));
        plan.zip64 = zip64End;
        if (afterStub) {
          plan.prefix = Bytes("MZ a self-extracting program's stub");
          plan.prefix.resize(3000, 0x90);
          plan.offsetsAfterPrefix = true;
        }
        const std::string archive = WriteArchive(dir_.path(), plan);
        std::filesystem::remove_all(dest());
        EXPECT_TRUE(IsZipArchive(archive.c_str()));
        EXPECT_EQ(Extract(archive), 3);
        ExpectThreeMembers(dest());
      }
    }
  }
}

// The archives of tests/data/zip64 (see its README.md): every member extracts and has its size.
TEST_F(Zip64Test, ExtractsArchivesOfOtherTools) {
  struct Case {
    const char* file;
    std::vector<std::string> listing;
  };
  const Case cases[] = {
      {"7zip-deflate64.zip", {"far.bin", "text.txt"}},
      {"python-force-zip64.zip", {"docs/", "docs/deflated.txt", "stored.txt"}},
      {"bsdtar-zip64.zip", {"docs/", "docs/hello.txt", "text.txt"}},
      {"stub-plain.zip", {"docs/", "docs/hello.txt", "text.txt"}},
      {"stub-zip64.zip", {"docs/", "docs/hello.txt", "text.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (testing_support::FixturesDir() / "zip64" / c.file).string();
    std::filesystem::remove_all(dest());
    const std::int32_t count = Extract(path);
    EXPECT_EQ(Listing(dest()), c.listing);
    KeptDirectory kept;
    plat::File file;
    std::shared_ptr<const ArchiveDirectory> directory;
    ASSERT_EQ(LoadDirectory(kept, path.c_str(), file, directory), zrOk);
    EXPECT_EQ(count, static_cast<std::int32_t>(directory->Count()));
    for (std::size_t i = 0; i < directory->Count(); ++i) {
      std::string name = directory->Name(i);
      std::replace(name.begin(), name.end(), '\\', '/');
      if (name.back() == '/') continue;
      EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(dest() / name)),
                directory->Entry(i).Size)
          << name;
    }
  }
  EXPECT_EQ(ReadAll(dest() / "docs" / "hello.txt"), Bytes("hello\r\n"));
}

// A directory whose ZIP64 fields contradict the archive or each other is refused whole.
TEST_F(Zip64Test, LyingZip64FieldsRefuseTheArchive) {
  const DirectoryEdit cases[] = {
      {"one entry more than the directory holds",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         PutLe(b, l.zip64EndRecordOffset + 32, 4, 8);
       }},
      {"one entry fewer", [](std::vector<std::uint8_t>& b,
                             const ZipLayout& l) { PutLe(b, l.zip64EndRecordOffset + 32, 2, 8); }},
      {"a directory one byte longer",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         PutLe(b, l.zip64EndRecordOffset + 40, l.zip64EndRecordOffset - l.directoryOffset + 1, 8);
       }},
      {"a directory one byte shorter",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         PutLe(b, l.zip64EndRecordOffset + 40, l.zip64EndRecordOffset - l.directoryOffset - 1, 8);
       }},
      {"a directory beyond the record",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         PutLe(b, l.zip64EndRecordOffset + 48, std::uint64_t{1} << 40, 8);
       }},
      {"more entries than bytes can hold",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         PutLe(b, l.zip64EndRecordOffset + 32, ~std::uint64_t{0}, 8);
       }},
      {"a locator that finds no record",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         b[l.zip64EndRecordOffset + 3] = 0;  // its signature broken
       }},
      {"an extra field too short for the saturated fields",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         // The second member's central ZIP64 field: 24 bytes claimed 16, the rest left over
         // as an unknown block of 4 bytes.
         const std::size_t at = l.centralHeaderOffsets[1] + 46 + std::strlen("docs/a.txt");
         PutLe(b, at + 2, 16, 2);
         PutLe(b, at + 20, 0x9999, 2);
         PutLe(b, at + 22, 4, 2);
       }},
      {"a size beyond 2^63",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         const std::size_t at = l.centralHeaderOffsets[1] + 46 + std::strlen("docs/a.txt");
         PutLe(b, at + 4, ~std::uint64_t{0}, 8);
       }},
  };
  ZipArchivePlan plan = Archive(ThreeMembers(true));
  plan.zip64 = true;
  for (const DirectoryEdit& edit : cases) ExpectRefusedWhole(plan, edit);
}

// Entries that point at the same data, or data that runs into the directory: each would let a
// small archive write far more than it holds. The directory is refused, nothing is written.
TEST_F(Zip64Test, MembersThatShareBytesOrReachIntoTheDirectoryRefuseTheArchive) {
  const DirectoryEdit cases[] = {
      {"two entries at one member",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         PutLe(b, l.centralHeaderOffsets[2] + 42, l.localHeaderOffsets[1], 4);
       }},
      {"a member's data reaching into the next member",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         PutLe(b, l.centralHeaderOffsets[1] + 20, l.localHeaderOffsets[2] - l.localHeaderOffsets[1],
               4);
       }},
      {"a member's data reaching into the directory",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         const std::uint32_t dataStart = l.localHeaderOffsets[2] + 30 + 5;
         PutLe(b, l.centralHeaderOffsets[2] + 20, l.directoryOffset - dataStart + 1, 4);
       }},
      {"a local header after the directory",
       [](std::vector<std::uint8_t>& b, const ZipLayout& l) {
         PutLe(b, l.centralHeaderOffsets[2] + 42, l.endRecordOffset, 4);
       }},
  };
  for (const DirectoryEdit& edit : cases) ExpectRefusedWhole(Archive(ThreeMembers(false)), edit);
}

// A local header that is not the member the directory describes: the member fails as damaged
// data, before its file is made, and the call ends there.
TEST_F(Zip64Test, ALocalHeaderThatDoesNotMatchItsEntryWritesNothing) {
  struct Case {
    const char* name;
    void (*edit)(std::vector<std::uint8_t>& bytes, std::uint32_t local);
  };
  const Case cases[] = {
      {"another name", [](std::vector<std::uint8_t>& b, std::uint32_t at) { b[at + 30] = 'c'; }},
      {"a longer name",
       [](std::vector<std::uint8_t>& b, std::uint32_t at) {
         // "b.txt" becomes "b.txtX": the name takes a byte of the data, a tool that did this
         // would leave it unreadable anyway.
         PutLe(b, at + 26, 6, 2);
       }},
      {"another method", [](std::vector<std::uint8_t>& b, std::uint32_t at) { b[at + 8] = 0; }},
      {"another compressed size",
       [](std::vector<std::uint8_t>& b, std::uint32_t at) { b[at + 18] ^= 1; }},
      {"another size", [](std::vector<std::uint8_t>& b, std::uint32_t at) { b[at + 22] ^= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipLayout layout;
    std::vector<std::uint8_t> bytes =
        testing_support::WriteZip(Archive(ThreeMembers(false)), &layout);
    c.edit(bytes, layout.localHeaderOffsets[2]);
    std::filesystem::remove_all(dest());
    Events().clear();
    EXPECT_EQ(Extract(WriteBytes(bytes)), zrBadData);
    EXPECT_EQ(Listing(dest()), (std::vector<std::string>{"docs/", "docs/a.txt"}));
  }
}

// Even a kept directory trusted for an archive that was rewritten since (same size, same stamp,
// as if taken for settled) names no file for another member's bytes: the local header is not
// the one the entry describes.
TEST_F(Zip64Test, AStaleKeptDirectoryWritesNothing) {
  const std::string archive =
      WriteArchive(dir_.path(), Archive({StoredMember("a.txt", "alpha"), StoredMember("c", "1")}));
  ASSERT_EQ(Extract(archive, "a.txt"), 1);
  std::filesystem::remove(dest() / "a.txt");
  WriteArchive(dir_.path(), Archive({StoredMember("b.txt", "bravo"), StoredMember("c", "1")}));
  plat::File file;
  ASSERT_EQ(file.Open(archive, plat::File::Access::Read), plat::kOk);
  ASSERT_EQ(file.Stamp(Engine.Directory.Stamp), plat::kOk);
  Engine.Directory.Stamp.settled = true;
  ASSERT_STREQ(Engine.Directory.Directory->Name(0), "a.txt");
  EXPECT_EQ(Extract(archive, "a.txt"), zrBadData);
  EXPECT_TRUE(Listing(dest()).empty());
}

// A member whose data ends before its size: a failure, whatever its CRC says, and no file.
TEST_F(Zip64Test, AMemberShorterThanItsSizeFails) {
  for (const std::uint64_t declared : {std::uint64_t{1025}, std::uint64_t{4} << 30}) {
    SCOPED_TRACE(declared);
    ZipMember member = StoredMember("short.bin", std::string(1024, 's'));
    member.size = declared;
    member.zip64 = declared > 0xFFFFFFFF;
    ZipMember deflated = DeflatedMember("short.txt", SampleText(1024));
    deflated.size = declared;
    deflated.zip64 = member.zip64;
    for (const ZipMember& candidate : {member, deflated}) {
      std::filesystem::remove_all(dest());
      EXPECT_EQ(Extract(WriteArchive(dir_.path(), Archive({candidate}))), zrBadData);
      EXPECT_TRUE(Listing(dest()).empty());
    }
  }
}

// What a call would write, against the room the destination's file system has: too little is a
// full disk at the first member, before anything is written.
TEST_F(Zip64Test, ACallThatWouldNotFitTheDiskWritesNothing) {
  std::uint64_t free = 0;
  ASSERT_EQ(plat::FreeBytes(dest().string(), free), plat::kOk);
  ZipMember huge = StoredMember("b-huge.bin", "only these bytes");
  huge.size = free + (std::uint64_t{1} << 40);  // far more than the disk has, never reached
  huge.zip64 = true;
  const std::string archive =
      WriteArchive(dir_.path(), Archive({StoredMember("a.txt", "alpha"), huge}));
  EXPECT_EQ(Extract(archive), 0);
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, zrWriteError, rpArchiveDone}));
  EXPECT_TRUE(Listing(dest()).empty());
  // The member alone fits nowhere either; the other one alone is written.
  Events().clear();
  EXPECT_EQ(Extract(archive, "a.txt"), 1);
  EXPECT_EQ(Listing(dest()), std::vector<std::string>{"a.txt"});
  // A folder that does not exist yet is asked for on the file system that will hold it.
  const std::string deeper = (dest() / "not" / "yet").string();
  EXPECT_EQ(ExtractWithCallbacks(archive.c_str(), deeper.c_str(), "b-huge.bin", nullptr, nullptr),
            0);
  EXPECT_FALSE(std::filesystem::exists(dest() / "not"));
}

// The record's 32-bit sizes are held at their largest value; the 64-bit ones are whole.
TEST_F(Zip64Test, TheRecordCarriesSizesOf4GiBAndMoreWhole) {
  ZipMember member = StoredMember("big.bin", "x");
  member.size = (std::uint64_t{5} << 30) + 7;
  member.zip64 = true;
  EXPECT_EQ(Extract(WriteArchive(dir_.path(), Archive({member}))), zrBadData);
  ASSERT_GE(Events().size(), 2u);
  for (const auto& event : {Events()[0], Events()[1]}) {  // the archive's and the member's
    EXPECT_EQ(event.size, INT32_MAX);
    EXPECT_EQ(event.size64, (std::int64_t{5} << 30) + 7);
    EXPECT_EQ(event.packedSize, 1);
    EXPECT_EQ(event.packedSize64, 1);
    EXPECT_EQ(event.ratio, 100);
  }
}

}  // namespace
