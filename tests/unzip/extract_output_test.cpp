// What every method's output meets on its way to the file: the member's size as its bound, and
// a write that fails partway through the member.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/support/engine/ImplodeEncoder.h"
#include "tests/support/engine/ShrinkEncoder.h"
#include "tests/unzip/extract_support.h"
#include "tests/unzip/inflate_stream_writer.h"
#include "unzip/EngineState.h"

namespace {

using extract_support::Archive;
using extract_support::Bytes;
using extract_support::Crc32;
using extract_support::Deflate;
using extract_support::EventOrder;
using extract_support::Events;
using extract_support::Listing;
using extract_support::Order;
using extract_support::Record;
using extract_support::SampleText;
using extract_support::WriteArchive;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;
using testing_support::ZipLayout;
using testing_support::ZipMember;
using namespace unzip;

// 100,000 bytes: three full windows and a part, and many of Unshrink's smaller flushes.
const std::vector<std::uint8_t> kContent = SampleText(100000);

struct MethodCase {
  const char* name;
  std::uint16_t method;
  std::uint16_t flags;
  std::vector<std::uint8_t> (*encode)(const std::vector<std::uint8_t>& data);
};

const MethodCase kMethods[] = {
    {"Stored", 0, 0, [](const std::vector<std::uint8_t>& data) { return data; }},
    {"Shrunk", 1, 0,
     [](const std::vector<std::uint8_t>& data) { return testing_support::Shrink(data); }},
    {"Imploded", 6, testing_support::kImplode8K | testing_support::kImplodeLiteralTree,
     [](const std::vector<std::uint8_t>& data) {
       return testing_support::Implode(
           data, testing_support::kImplode8K | testing_support::kImplodeLiteralTree);
     }},
    {"Deflated", 8, 0, [](const std::vector<std::uint8_t>& data) { return Deflate(data); }},
};

ZipMember MemberOf(const MethodCase& method, const std::vector<std::uint8_t>& content) {
  ZipMember member;
  member.name = "out.dat";
  member.method = method.method;
  member.flags = method.flags;
  member.data = method.encode(content);
  member.size = static_cast<std::uint32_t>(content.size());
  member.crc = Crc32(content);
  return member;
}

class EveryMethod : public testing::TestWithParam<MethodCase> {
 protected:
  void SetUp() override {
    Events().clear();
    std::filesystem::create_directory(dest());
    WriteAll(dest() / "out.dat", std::string_view("previous"));
  }
  std::filesystem::path dest() const { return dir_ / "dest"; }
  void ExpectPreviousFileOnly() const {
    EXPECT_EQ(ReadAll(dest() / "out.dat"), Bytes("previous"));
    EXPECT_EQ(Listing(dest()), std::vector<std::string>{"out.dat"});
  }

  TempDir dir_;
};

// The central directory's size bounds the member (one whose local header leaves its sizes to a
// data descriptor, so that only the directory gives them): the decoder stops at the write that
// would pass it, and the member fails as damaged data.
TEST_P(EveryMethod, StopsAtTheWriteThatWouldPassTheDirectorysSize) {
  constexpr std::int32_t kDeclared = 40000;
  ZipLayout layout;
  ZipMember member = MemberOf(GetParam(), kContent);
  member.descriptor = ZipMember::Descriptor::Plain;
  std::vector<std::uint8_t> bytes = testing_support::WriteZip(Archive({member}), &layout);
  // The uncompressed size of the one central header.
  const std::size_t field = layout.directoryOffset + 24;
  for (int i = 0; i < 4; ++i) bytes[field + i] = static_cast<std::uint8_t>(kDeclared >> (8 * i));
  WriteAll(dir_ / "bound.zip", bytes);

  // The count of this call's writes, also where the cases run in one process (as under Wine) and
  // the member is refused before its first write.
  Engine.Output.BytesWritten = 0;
  EXPECT_EQ(ExtractWithCallbacks((dir_ / "bound.zip").string().c_str(), dest().string().c_str(),
                                 "*.*", Record, nullptr),
            zrBadData);

  EXPECT_EQ(Events().back().code, rpFatal);
  EXPECT_GT(Engine.Output.BytesWritten, 0) << "the decoder ran";
  EXPECT_LE(Engine.Output.BytesWritten, kDeclared) << "nothing past the size was written";
  ExpectPreviousFileOnly();
}

// Only the second write of the member fails: every later one would succeed, and the running
// CRC counts the bytes of the failed one too. The member must still fail.
TEST_P(EveryMethod, AWriteThatFailsPartwayFailsTheMember) {
  const std::string archive = WriteArchive(dir_.path(), Archive({MemberOf(GetParam(), kContent)}));
  plat::FailNth fail(plat::Operation::Write, 2, plat::kDiskFull);
  plat::FaultHook* const previous = plat::SetFaultHook(&fail);
  const std::int32_t result =
      ExtractWithCallbacks(archive.c_str(), dest().string().c_str(), "*.*", Record, nullptr);
  plat::SetFaultHook(previous);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(fail.Seen(), 2) << "the member stops at the write that failed";
  EXPECT_EQ(EventOrder(),
            (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, zrWriteError, rpArchiveDone}));
  ExpectPreviousFileOnly();
}

TEST_P(EveryMethod, ReplacesThePreviousFileWhenWhole) {
  const std::string archive = WriteArchive(dir_.path(), Archive({MemberOf(GetParam(), kContent)}));
  EXPECT_EQ(ExtractByName(archive.c_str(), dest().string().c_str(), "OUT.DAT"), 1);
  EXPECT_EQ(ReadAll(dest() / "out.dat"), kContent);
  EXPECT_EQ(Listing(dest()), std::vector<std::string>{"out.dat"});
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

// Each member's window starts as zeros, whichever way the member before it ended: here one
// that stopped early with 20,000 bytes in the window and none written out, then one written out
// whole, then one whose matches reach before its first byte, across the bytes of both.
TEST(MembersInARow, EachWindowStartsAsZeros) {
  TempDir dir;
  ZipMember stoppedEarly =
      extract_support::DeflatedMember("stopped.dat", std::vector<std::uint8_t>(20000, 0xCD));
  stoppedEarly.size = 10;  // passed by the first write out: the member fails as damaged
  const ZipMember whole =
      extract_support::DeflatedMember("whole.dat", std::vector<std::uint8_t>(3000, 0xAB));
  inflate_testing::StreamWriter reaching;
  reaching.FixedBlock(true)
      .Literal('x')
      .Match(100, 30000)
      .Match(258, 31000)
      .Match(50, 2900)
      .Match(100, 25000);
  reaching.EndOfBlock();
  ZipMember reachingMember;
  reachingMember.name = "reaching.dat";
  reachingMember.method = 8;
  reachingMember.data = reaching.Data();
  reachingMember.size = static_cast<std::uint32_t>(reaching.Expected().size());
  reachingMember.crc = Crc32(reaching.Expected());
  // Damaged data ends a call: the member after it comes in the next call.
  const std::string damaged = WriteArchive(dir.path(), Archive({stoppedEarly}), nullptr, "1.zip");
  const std::string archive =
      WriteArchive(dir.path(), Archive({whole, reachingMember}), nullptr, "2.zip");
  std::filesystem::create_directory(dir.path() / "dest");
  const std::string dest = (dir.path() / "dest").string();

  EXPECT_EQ(ExtractByName(damaged.c_str(), dest.c_str(), "*.*"), zrBadData);
  EXPECT_EQ(ExtractByName(archive.c_str(), dest.c_str(), "*.*"), 2);
  EXPECT_EQ(ReadAll(dir.path() / "dest" / "whole.dat"), std::vector<std::uint8_t>(3000, 0xAB));
  const std::vector<std::uint8_t> reached = ReadAll(dir.path() / "dest" / "reaching.dat");
  EXPECT_EQ(reached, reaching.Expected());
  EXPECT_EQ(std::count(reached.begin(), reached.end(), 0), 508)
      << "the zeros that the matches reached";
}

}  // namespace
