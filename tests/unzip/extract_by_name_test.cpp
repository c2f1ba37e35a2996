// Extraction by member name: argument and archive codes, the report events and their records,
// pattern selection, the overwrite query, attributes, flattened paths, the settings' lifetime,
// the ways a failed member ends the walk, and member names that would leave the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/support/engine/BitWriter.h"
#include "tests/unzip/extract_support.h"
#include "unzip/EngineState.h"

namespace {

using extract_support::Archive;
using extract_support::Bytes;
using extract_support::Crc32;
using extract_support::DeflatedMember;
using extract_support::Event;
using extract_support::EventOrder;
using extract_support::Events;
using extract_support::Listing;
using extract_support::Order;
using extract_support::Record;
using extract_support::SampleText;
using extract_support::WindowsForm;
using extract_support::WriteArchive;
using testing_support::ReadAll;
using testing_support::StoredMember;
using testing_support::TempDir;
using testing_support::WriteAll;
using testing_support::ZipArchivePlan;
using testing_support::ZipLayout;
using testing_support::ZipMember;
using namespace unzip;

class ExtractByNameTest : public testing::Test {
 protected:
  void SetUp() override {
    Events().clear();
    std::filesystem::create_directory(dest());
  }
  void TearDown() override {
    SetReportCallback(nullptr);
    SetOverwriteQuery(nullptr);
    SetFlattenPaths(false);
  }
  std::filesystem::path dest() const { return dir_ / "dest"; }
  // How the engine names a member's output path in its records.
  std::string OutputName(const std::string& member) const {
    return WindowsForm(dest().string() + "/" + member);
  }
  std::string Write(const ZipArchivePlan& plan, ZipLayout* layout = nullptr) const {
    return WriteArchive(dir_.path(), plan, layout);
  }
  std::int32_t Extract(const std::string& archive, const char* pattern = "*.*") const {
    return ExtractWithCallbacks(archive.c_str(), dest().string().c_str(), pattern, Record, nullptr);
  }

  TempDir dir_;
};

// Calls refused before anything is reported; the settings stay as they were.
struct RefusedCase {
  const char* name;
  // Makes the archive path in the scratch folder.
  std::string (*archive)(const std::filesystem::path& dir);
  bool emptyDestination;
  std::int32_t expected;
};

std::string ValidArchive(const std::filesystem::path& dir, const char* name) {
  return WriteArchive(dir, Archive({StoredMember("a.txt", "alpha")}), nullptr, name);
}

const RefusedCase kRefusedCases[] = {
    {"EmptyArchivePath", [](const std::filesystem::path&) { return std::string(); }, false,
     zrBadArguments},
    {"EmptyDestination",
     [](const std::filesystem::path& dir) { return ValidArchive(dir, "v.zip"); }, true,
     zrBadArguments},
    {"ArchivePathLongerThanTheLimit",
     [](const std::filesystem::path& dir) { return (dir / std::string(250, 'z')).string(); }, false,
     zrBadArguments},
    {"MissingArchive", [](const std::filesystem::path& dir) { return (dir / "none.zip").string(); },
     false, zrNotZip},
    {"Folder",
     [](const std::filesystem::path& dir) {
       std::filesystem::create_directory(dir / "my.folder");
       return (dir / "my.folder").string();
     },
     false, zrNotZip},
    {"TextFile",
     [](const std::filesystem::path& dir) {
       WriteAll(dir / "notes.txt", std::string_view("just text"));
       return (dir / "notes.txt").string();
     },
     false, zrNotZip},
    {"ExeName", [](const std::filesystem::path& dir) { return ValidArchive(dir, "setup.exe"); },
     false, zrNotZip},
    // The test for a ZIP archive takes the path without its separator, the call does not.
    {"ArchivePathWithATrailingSeparator",
     [](const std::filesystem::path& dir) { return ValidArchive(dir, "t.zip") + "\\"; }, false,
     zrNoDirectory},
    {"NoEndRecord",
     [](const std::filesystem::path& dir) {
       WriteAll(dir / "cut.zip", std::vector<std::uint8_t>{0x50, 0x4B, 0x03, 0x04, 1, 2, 3, 4});
       return (dir / "cut.zip").string();
     },
     false, zrNoDirectory},
    {"EndRecordWithoutRoomForADirectory",
     [](const std::filesystem::path& dir) {
       std::vector<std::uint8_t> bytes{0x50, 0x4B, 0x03, 0x04, 0x50, 0x4B, 0x05, 0x06};
       bytes.resize(4 + 22);
       WriteAll(dir / "end.zip", bytes);
       return (dir / "end.zip").string();
     },
     false, zrNoDirectory},
};

class RefusedCalls : public ExtractByNameTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCalls, ReturnTheirCodeReportNothingAndKeepTheSettings) {
  const RefusedCase& test = GetParam();
  const std::string archive = test.archive(dir_.path());
  SetReportCallback(Record);
  EXPECT_EQ(
      ExtractByName(archive.c_str(), test.emptyDestination ? "" : dest().string().c_str(), "*.*"),
      test.expected);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(SetReportCallback(nullptr), Record);
  EXPECT_EQ(Listing(dest()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedCalls, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtractByNameTest, ReportsEveryEventWithItsRecord) {
  const std::vector<std::uint8_t> text = SampleText(50000);
  ZipMember plain = StoredMember("a.txt", "alpha");
  ZipMember folder = StoredMember("docs/", "");
  folder.externalAttributes = 0x10;
  ZipMember readme = DeflatedMember("docs/readme.txt", text);
  readme.externalAttributes = 0x21;
  readme.time = 0x1234;
  readme.date = 0x4321;
  const std::string archive = Write(Archive({plain, folder, readme}));
  const std::int32_t packedTotal =
      static_cast<std::int32_t>(plain.data.size() + folder.data.size() + readme.data.size());

  EXPECT_EQ(Extract(archive), 3);

  EXPECT_EQ(EventOrder(),
            (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone, rpMemberStart,
                   rpMemberDone, rpMemberStart, rpBytesWritten, rpMemberDone, rpArchiveDone}));
  const std::vector<Event>& events = Events();
  const Event& info = events.front();
  EXPECT_EQ(info.code, rpArchiveInfo);
  EXPECT_EQ(info.status, rpArchiveInfo);
  EXPECT_EQ(info.name, archive);
  EXPECT_EQ(info.size, 5 + 50000);
  EXPECT_EQ(info.packedSize, packedTotal);
  EXPECT_EQ(info.ratio, CompressionRatio(packedTotal, 5 + 50000));
  EXPECT_FALSE(info.isFolder);

  // The members' own events.
  std::int32_t readmeBytes = 0;
  int starts = 0;
  for (const Event& event : events) {
    if (event.status == rpBytesWritten && event.name == OutputName("docs\\readme.txt")) {
      readmeBytes += event.code;
    }
    if (event.code != rpMemberStart) continue;
    ++starts;
    if (event.name == OutputName("docs\\")) {
      EXPECT_TRUE(event.isFolder);
      EXPECT_EQ(event.attributes, 0x10);
    } else if (event.name == OutputName("docs\\readme.txt")) {
      EXPECT_FALSE(event.isFolder);
      EXPECT_EQ(event.size, 50000);
      EXPECT_EQ(event.packedSize, static_cast<std::int32_t>(readme.data.size()));
      EXPECT_EQ(event.method, 8);
      EXPECT_EQ(event.attributes, 0x21);
      EXPECT_EQ(event.dateTime, 0x43211234);
      EXPECT_EQ(event.ratio, CompressionRatio(event.packedSize, 50000));
      EXPECT_EQ(event.status, rpMemberStart);
    } else {
      EXPECT_EQ(event.name, OutputName("a.txt"));
      EXPECT_EQ(event.size, 5);
      EXPECT_EQ(event.method, 0);
    }
  }
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(readmeBytes, 50000);

  const Event& done = events.back();
  EXPECT_EQ(done.code, rpArchiveDone);
  EXPECT_EQ(done.status, rpArchiveDone);
  EXPECT_EQ(done.name, archive);
  EXPECT_EQ(done.dateTime, -1);
  EXPECT_EQ(done.attributes, -1);
  EXPECT_EQ(done.method, 0);
  EXPECT_EQ(done.size, 5 + 50000);
  EXPECT_EQ(done.packedSize, packedTotal);
  EXPECT_EQ(Engine.Report.ReportRecord.Status, rpArchiveDone) << "the record keeps the last event";

  EXPECT_EQ(ReadAll(dest() / "docs/readme.txt"), text);
  std::uint32_t attributes = 0;
  ASSERT_EQ(plat::GetAttributes((dest() / "docs/readme.txt").string(), attributes), plat::kOk);
  EXPECT_EQ(attributes & plat::kAttrReadOnly, plat::kAttrReadOnly);
  ASSERT_EQ(plat::GetAttributes((dest() / "a.txt").string(), attributes), plat::kOk);
  EXPECT_EQ(attributes & plat::kAttrReadOnly, 0u);
}

TEST_F(ExtractByNameTest, PatternSelectsMembersByFullStoredName) {
  struct Case {
    const char* pattern;
    std::vector<std::string> listing;
  };
  const std::vector<std::string> all = {"DOCS/",      "DOCS/C.TXT",      "data/",     "data/b.txt",
                                        "data/maps/", "data/maps/a.dat", "readme.txt"};
  const Case cases[] = {
      {"DATA\\MAPS\\A.DAT", {"data/", "data/maps/", "data/maps/a.dat"}},
      {"data/maps/a.dat", {}},
      {"*.txt", {"DOCS/", "DOCS/C.TXT", "data/", "data/b.txt", "readme.txt"}},
      {"?EADME.TXT", {"readme.txt"}},
      {"*.*", all},
      {"", all},
      {"nothing", {}},
  };
  const std::string archive =
      Write(Archive({StoredMember("data/maps/a.dat", "a"), StoredMember("data/b.txt", "b"),
                     StoredMember("readme.txt", "r"), StoredMember("DOCS/C.TXT", "c")}));
  for (const Case& test : cases) {
    Events().clear();
    std::filesystem::remove_all(dest());
    std::filesystem::create_directory(dest());
    const std::int32_t count = Extract(archive, test.pattern);
    const std::vector<std::string> listing = Listing(dest());
    EXPECT_EQ(listing, test.listing) << test.pattern;
    EXPECT_EQ(count, std::count_if(listing.begin(), listing.end(),
                                   [](const std::string& name) { return name.back() != '/'; }))
        << test.pattern;
    if (count == 0) {
      EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpArchiveDone})) << test.pattern;
      EXPECT_EQ(Events().back().size, 0);
      EXPECT_EQ(Events().back().packedSize, 0);
    }
  }
}

TEST_F(ExtractByNameTest, NameStoredTwiceIsExtractedTwiceTheSecondOverTheFirst) {
  const std::string archive =
      Write(Archive({StoredMember("dup.txt", "first"), StoredMember("dup.txt", "second")}));
  EXPECT_EQ(Extract(archive, "dup.txt"), 2);
  EXPECT_EQ(ReadAll(dest() / "dup.txt"), Bytes("second"));
}

// The second of three members fails; how the call reports it and where it stops.
struct FailureCase {
  const char* name;
  ZipMember (*member)();
  void (*edit)(std::vector<std::uint8_t>& archive, std::uint32_t headerOffset);
  std::int32_t expected;
  Order tail;  // the events from the failing member's start on
};

const FailureCase kFailureCases[] = {
    {"CrcMismatch",
     [] {
       ZipMember member = StoredMember("2.txt", "two");
       member.crc = 7;
       return member;
     },
     nullptr, 1, Order{rpMemberStart, rpBytesWritten, zrCrcMismatch, rpArchiveDone}},
    {"UnsupportedMethod",
     [] {
       ZipMember member = StoredMember("2.txt", "two");
       member.method = 12;
       return member;
     },
     nullptr, 1, Order{rpMemberStart, zrUnsupportedMethod, rpArchiveDone}},
    {"Encrypted",
     [] {
       ZipMember member = StoredMember("2.txt", "two");
       member.flags = 1;
       return member;
     },
     nullptr, 1, Order{rpMemberStart, zrEncrypted, rpArchiveDone}},
    {"PathLongerThanTheLimit", [] { return StoredMember(std::string(250, 'L'), "two"); }, nullptr,
     1, Order{rpMemberStart, zrWriteError, rpArchiveDone}},
    {"ReadErrorIsFatal",
     [] {
       // A stored block of 1000 bytes in a deflated member of 8: its data runs out.
       ZipMember member = StoredMember("2.txt", "");
       member.method = 8;
       member.data = {0x01, 0xE8, 0x03, 0x17, 0xFC, 't', 'w', 'o'};
       member.size = 1000;
       return member;
     },
     nullptr, zrReadError, Order{rpMemberStart, rpFatal}},
    {"DamagedLocalHeaderIsFatal", [] { return StoredMember("2.txt", "two"); },
     [](std::vector<std::uint8_t>& archive, std::uint32_t offset) { archive[offset + 3] = 9; },
     zrBadData, Order{rpMemberStart, rpFatal}},
    {"PositiveDecoderOutcomeEndsTheWalkSilently",
     [] {
       // A dynamic block whose code length code holds only 0 and 17, and whose runs of zeros
       // overshoot the 258 lengths it declares: the table builder's outcome 1.
       testing_support::BitWriter bits;
       bits.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4);
       bits.Bits(0, 3).Bits(1, 3).Bits(0, 3).Bits(1, 3);  // lengths of codes 16, 17, 18, 0
       for (int run = 0; run < 26; ++run) bits.Code(1, 1).Bits(7, 3);
       ZipMember member = StoredMember("2.txt", "");
       member.method = 8;
       member.data = bits.Data();
       member.size = 0;
       return member;
     },
     nullptr, 0, Order{}},
};

class FailedMembers : public ExtractByNameTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedMembers, EndTheWalk) {
  const FailureCase& test = GetParam();
  ZipLayout layout;
  std::vector<std::uint8_t> bytes = testing_support::WriteZip(
      Archive({StoredMember("1.txt", "one"), test.member(), StoredMember("3.txt", "three")}),
      &layout);
  if (test.edit != nullptr) test.edit(bytes, layout.localHeaderOffsets[1]);
  WriteAll(dir_ / "test.zip", bytes);

  const std::int32_t result = Extract((dir_ / "test.zip").string());
  if (test.tail.empty()) {
    // Decoder outcomes outside the result table end the walk without a report of their own.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone,
                                   rpMemberStart, rpArchiveDone}));
    EXPECT_EQ(Listing(dest()), std::vector<std::string>{"1.txt"});
    return;
  }
  EXPECT_EQ(result, test.expected);
  Order order = EventOrder();
  const Order head{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone};
  ASSERT_EQ(order.size(), head.size() + test.tail.size());
  EXPECT_EQ(Order(order.begin(), order.begin() + 4), head);
  EXPECT_EQ(Order(order.begin() + 4, order.end()), test.tail);
  const Event& failure = Events()[Events().size() - (test.expected < 0 ? 1 : 2)];
  EXPECT_EQ(failure.status, test.expected < 0 ? test.expected : rpMemberFailed);
  EXPECT_EQ(Listing(dest()), std::vector<std::string>{"1.txt"});
  EXPECT_EQ(SetReportCallback(nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Members, FailedMembers, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtractByNameTest, MemberNamesThatLeaveTheDestinationAreNeverWritten) {
  const char* const names[] = {"../evil.txt", "sub/../../evil.txt", "..\\evil.txt",
                               "..",          "/evil.txt",          "\\evil.txt",
                               "C:/evil.txt", "c:evil.txt",         "../sub/"};
  for (const char* name : names) {
    Events().clear();
    const TempDir outer;
    const std::filesystem::path inner = outer / "dest";
    std::filesystem::create_directory(inner);
    WriteAll(outer / "evil.txt", std::string_view("kept"));
    const std::string archive =
        WriteArchive(outer.path(), Archive({StoredMember(name, "escaped")}), nullptr, "a.zip");

    EXPECT_EQ(ExtractWithCallbacks(archive.c_str(), inner.string().c_str(), "*", Record, nullptr),
              0)
        << name;
    EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, zrWriteError, rpArchiveDone}))
        << name;
    EXPECT_EQ(Listing(outer.path()), (std::vector<std::string>{"a.zip", "dest/", "evil.txt"}))
        << name;
    EXPECT_EQ(ReadAll(outer / "evil.txt"), Bytes("kept")) << name;
    EXPECT_FALSE(std::filesystem::exists("/evil.txt"));
  }
}

TEST_F(ExtractByNameTest, OverwriteQueryDecidesForExistingFilesOnly) {
  struct Case {
    const char* existing;  // the file that stands at the member's path beforehand, or none
    bool answer;
    int questions;
    const char* content;
    Order order;
  };
  const Case cases[] = {
      {"a.txt", false, 1, "old", {rpMemberStart, rpBytesWritten, rpMemberDone}},
      {"a.txt", true, 1, "new", {rpMemberStart, rpBytesWritten, rpMemberDone}},
      // Found in another case, and replaced: no second file beside it.
      {"A.TXT", true, 1, "new", {rpMemberStart, rpBytesWritten, rpMemberDone}},
      {nullptr, false, 0, "new", {rpMemberStart, rpBytesWritten, rpMemberDone}},
  };
  static bool answer = false;
  static int questions = 0;
  const TOverwriteQuery query = [](TReportRecord* record) {
    ++questions;
    EXPECT_EQ(record->Status, rpMemberStart);
    return answer;
  };
  const std::string archive = Write(Archive({StoredMember("a.txt", "new")}));
  for (const Case& test : cases) {
    Events().clear();
    std::filesystem::remove_all(dest());
    std::filesystem::create_directory(dest());
    if (test.existing != nullptr) WriteAll(dest() / test.existing, std::string_view("old"));
    answer = test.answer;
    questions = 0;

    EXPECT_EQ(ExtractWithCallbacks(archive.c_str(), dest().string().c_str(), "*.*", Record, query),
              1);
    EXPECT_EQ(questions, test.questions);
    const std::vector<std::string> left = Listing(dest());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(ReadAll(dest() / left[0]), Bytes(test.content));
    Order order = EventOrder();
    EXPECT_EQ(Order(order.begin() + 1, order.end() - 1), test.order);
    if (test.existing != nullptr && !test.answer) {
      const Event& skipped = Events()[2];
      EXPECT_EQ(skipped.code, 3) << "the member's full size";
      EXPECT_EQ(skipped.method, 9);
      EXPECT_EQ(skipped.status, rpBytesWritten);
    }
  }
}

TEST_F(ExtractByNameTest, ExistingReadOnlyFileIsOverwrittenAndTakesTheMemberAttributes) {
  struct Case {
    std::uint8_t hostSystem;
    std::uint32_t external;
    std::uint32_t readOnly;
  };
  const Case cases[] = {{0, 0x21, plat::kAttrReadOnly}, {0, 0x20, 0}, {3, 0x81A40001, 0}};
  for (const Case& test : cases) {
    ZipMember member = StoredMember("a.txt", "new");
    member.hostSystem = test.hostSystem;
    member.externalAttributes = test.external;
    const std::string archive = Write(Archive({member}));
    WriteAll(dest() / "a.txt", std::string_view("old"));
    ASSERT_EQ(plat::SetAttributes((dest() / "a.txt").string(), plat::kAttrReadOnly), plat::kOk);

    EXPECT_EQ(ExtractByName(archive.c_str(), dest().string().c_str(), "A.TXT"), 1);
    EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("new"));
    std::uint32_t attributes = 0;
    ASSERT_EQ(plat::GetAttributes((dest() / "a.txt").string(), attributes), plat::kOk);
    EXPECT_EQ(attributes & plat::kAttrReadOnly, test.readOnly) << test.external;
    plat::SetAttributes((dest() / "a.txt").string(), 0);
  }
}

TEST_F(ExtractByNameTest, FlattenedPathsDropFoldersAndFolderEntriesStayQuiet) {
  const std::string archive =
      Write(Archive({StoredMember("docs/", ""), StoredMember("docs/readme.txt", "r"),
                     StoredMember("a/b/c.dat", "c")}));
  EXPECT_FALSE(SetFlattenPaths(true));
  EXPECT_EQ(Extract(archive), 3);
  EXPECT_EQ(Listing(dest()), (std::vector<std::string>{"c.dat", "readme.txt"}));
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone,
                                 rpMemberStart, rpBytesWritten, rpMemberDone, rpArchiveDone}));
  EXPECT_EQ(Events()[1].name, OutputName("readme.txt"));
  EXPECT_TRUE(SetFlattenPaths(false)) << "the call leaves the setting alone";
}

TEST_F(ExtractByNameTest, RegisteredCallbacksServeOneCallOnly) {
  static int questions = 0;
  const std::string archive = Write(Archive({StoredMember("a.txt", "new")}));
  WriteAll(dest() / "a.txt", std::string_view("old"));
  EXPECT_EQ(SetReportCallback(Record), nullptr);
  EXPECT_EQ(SetOverwriteQuery([](TReportRecord*) {
              ++questions;
              return true;
            }),
            nullptr);

  EXPECT_EQ(ExtractByName(archive.c_str(), dest().string().c_str(), "*.*"), 1);
  EXPECT_EQ(EventOrder().front(), rpArchiveInfo);
  EXPECT_EQ(questions, 1);

  Events().clear();
  EXPECT_EQ(ExtractByName(archive.c_str(), dest().string().c_str(), "*.*"), 1);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(SetReportCallback(nullptr), nullptr);
  EXPECT_EQ(SetOverwriteQuery(nullptr), nullptr);
}

// Streaming writers leave a member's sizes and CRC to a data descriptor after its data, with or
// without the descriptor's signature; the central directory holds them in any case.
TEST_F(ExtractByNameTest, MembersWithDataDescriptorsAreExtracted) {
  const std::vector<std::uint8_t> text = SampleText(70000);
  std::vector<ZipMember> members;
  for (const auto descriptor : {ZipMember::Descriptor::Plain, ZipMember::Descriptor::Signed}) {
    ZipMember stored = StoredMember("", "");
    stored.data = text;
    ZipMember deflated = DeflatedMember("", text);
    for (ZipMember* member : {&stored, &deflated}) {
      member->name = std::to_string(members.size()) + ".dat";
      member->descriptor = descriptor;
      members.push_back(*member);
    }
  }
  EXPECT_EQ(Extract(Write(Archive(members))), 4);
  for (const ZipMember& member : members) EXPECT_EQ(ReadAll(dest() / member.name), text);
}

// Calls on an unchanged archive take its directory as the first call read it, with the same
// results and events; a changed archive is read again.
TEST_F(ExtractByNameTest, RepeatedCallsOnAnUnchangedArchiveGiveTheSameEvents) {
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  ZipArchivePlan plan = Archive({StoredMember("a.txt", "alpha"), StoredMember("b/c.txt", "gamma"),
                                 StoredMember("A.TXT", "again")});
  const std::string archive = Write(plan);
  std::filesystem::last_write_time(archive, hourAgo);
  std::vector<std::vector<Event>> calls;
  for (const char* pattern : {"a.txt", "a.txt", "*.*", "*.*", "B\\C.TXT", "B\\C.TXT"}) {
    Events().clear();
    EXPECT_EQ(Extract(archive, pattern), pattern[0] == '*' ? 3 : pattern[0] == 'a' ? 2 : 1);
    calls.push_back(Events());
  }
  for (std::size_t i = 0; i < calls.size(); i += 2) {
    ASSERT_EQ(calls[i].size(), calls[i + 1].size()) << i;
    for (std::size_t e = 0; e < calls[i].size(); ++e) {
      EXPECT_EQ(calls[i][e].code, calls[i + 1][e].code);
      EXPECT_EQ(calls[i][e].name, calls[i + 1][e].name);
      EXPECT_EQ(calls[i][e].size, calls[i + 1][e].size);
    }
  }
  EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("again"));

  plan.members[2].data = Bytes("AGAIN");
  Write(plan);
  std::filesystem::last_write_time(archive, hourAgo);
  EXPECT_EQ(Extract(archive, "a.txt"), 2);
  EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("AGAIN"));
}

// The archive is opened once for the call, not again for each member or after the test that
// tells a ZIP archive.
TEST_F(ExtractByNameTest, TheArchiveIsOpenedOncePerCallWhateverTheMembers) {
  struct CountOpens : plat::FaultHook {
    std::string archive;
    int opens = 0;
    plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
      if (operation == plat::Operation::Open && WindowsForm(std::string(path)) == archive) {
        ++opens;
      }
      return plat::kOk;
    }
  } counter;
  for (const int members : {1, 5}) {
    ZipArchivePlan plan;
    for (int i = 0; i < members; ++i) {
      plan.members.push_back(StoredMember("m" + std::to_string(i), "x"));
    }
    const std::string archive = Write(plan);
    counter.archive = WindowsForm(archive);
    counter.opens = 0;
    plat::FaultHook* const previous = plat::SetFaultHook(&counter);
    EXPECT_EQ(Extract(archive), members);
    plat::SetFaultHook(previous);
    EXPECT_EQ(counter.opens, 1) << "the test for a ZIP archive leaves it open for the call";
  }
}

TEST_F(ExtractByNameTest, DestinationIsTakenWithEitherSeparatorAndWithoutTrailingOne) {
  const std::string archive = Write(Archive({StoredMember("sub/a.txt", "a")}));
  const std::string base = dest().string();
  for (const std::string& destination : {base, base + "/", WindowsForm(base) + "\\"}) {
    std::filesystem::remove_all(dest());
    EXPECT_EQ(ExtractByName(archive.c_str(), destination.c_str(), "*.*"), 1) << destination;
    EXPECT_EQ(ReadAll(dest() / "sub/a.txt"), Bytes("a")) << destination;
  }
}

// An existing destination is found in any case, and its members' folders are made in it.
TEST_F(ExtractByNameTest, AnExistingDestinationIsFoundInAnotherCase) {
  const std::string archive =
      Write(Archive({StoredMember("sub/deeper/a.txt", "a"), StoredMember("b.txt", "b")}));
  std::filesystem::create_directories(dest() / "Sub");
  std::string destination = WindowsForm(dest().string());
  const std::size_t last = destination.rfind('\\') + 1;
  for (std::size_t i = last; i < destination.size(); ++i) {
    destination[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(destination[i])));
  }
  ASSERT_NE(destination, WindowsForm(dest().string()));
  EXPECT_EQ(ExtractByName(archive.c_str(), destination.c_str(), "*.*"), 2);
  EXPECT_EQ(ReadAll(dest() / "Sub/deeper/a.txt"), Bytes("a"));
  EXPECT_EQ(ReadAll(dest() / "b.txt"), Bytes("b"));
}

}  // namespace
