// Extraction into a destination that already holds links and files: no member writes through a
// link, and a file that stood at a member's path is replaced only by a whole, checked member.
//
// The links, modes and killed processes are made with the POSIX calls; the Windows program's
// links are its OS layer's concern (the reparse-point attribute).
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/unzip/extract_support.h"

namespace {

namespace fs = std::filesystem;
using extract_support::Archive;
using extract_support::Bytes;
using extract_support::DeflatedMember;
using extract_support::EventOrder;
using extract_support::Events;
using extract_support::Listing;
using extract_support::Order;
using extract_support::RandomBytes;
using extract_support::Record;
using extract_support::WriteArchive;
using testing_support::ReadAll;
using testing_support::StoredMember;
using testing_support::TempDir;
using testing_support::WriteAll;
using testing_support::ZipMember;
using namespace unzip;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A destination beside a folder "outside" that holds a read-only file; links in the destination
// lead there.
class LinkedDestination : public testing::Test {
 protected:
  void SetUp() override {
    Events().clear();
    fs::create_directories(dest());
    fs::create_directories(outside());
    WriteAll(outside() / "victim.txt", std::string_view("kept"));
    fs::permissions(outside() / "victim.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    outsideMode_ = ModeOf(outside());
  }
  fs::path dest() const { return dir_ / "dest"; }
  fs::path outside() const { return dir_ / "outside"; }
  std::int32_t Extract(const std::vector<ZipMember>& members, const char* pattern = "*.*") {
    const std::string archive = WriteArchive(dir_.path(), Archive(members));
    return ExtractWithCallbacks(archive.c_str(), dest().string().c_str(), pattern, Record, nullptr);
  }
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(Listing(outside()), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(ReadAll(outside() / "victim.txt"), Bytes("kept"));
    EXPECT_EQ(ModeOf(outside() / "victim.txt"), 0444u);
    EXPECT_EQ(ModeOf(outside()), outsideMode_);
  }

  mode_t outsideMode_ = 0;

  TempDir dir_;
};

// A folder of a member's path that is a link, in any case and at any depth below the
// destination, fails the member; the folder it leads to gets nothing.
TEST_F(LinkedDestination, AFolderLinkBelowTheDestinationFailsTheMember) {
  fs::create_directory_symlink(outside(), dest() / "evil");
  fs::create_directories(dest() / "sub");
  fs::create_directory_symlink(outside(), dest() / "sub" / "deep");
  const char* const names[] = {"evil/new.txt", "EVIL/new.txt", "evil/", "sub/deep/new.txt",
                               "sub/deep/more/new.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Events().clear();
    EXPECT_EQ(Extract({StoredMember("sub/first.txt", "1"), StoredMember(name, "escaped")}), 1);
    EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone,
                                   rpMemberStart, zrWriteError, rpArchiveDone}));
    ExpectOutsideUntouched();
  }
}

// An empty or "." component in a member's name or in the destination names nothing: the name is
// read without it, so the link behind it is seen like any other and the member fails.
TEST_F(LinkedDestination, EmptyAndDotPartsHideNoLink) {
  fs::create_directory_symlink(outside(), dest() / "evil");
  fs::create_directories(dest() / "sub");
  fs::create_directory_symlink(outside(), dest() / "sub" / "deep");
  ZipMember folderEntry = StoredMember(".//evil/", "");
  folderEntry.externalAttributes = 0x11;  // a read-only folder
  const struct {
    const char* what;
    ZipMember member;
    const char* destinationEnd;  // appended to the destination's path
  } cases[] = {
      {"dot and empty part", StoredMember(".//evil/n.txt", "escaped"), ""},
      {"empty part in the middle", StoredMember("sub//deep/n.txt", "escaped"), ""},
      {"doubled backslash", StoredMember("sub\\\\deep\\n.txt", "escaped"), ""},
      {"replacing a read-only file", StoredMember(".//evil/victim.txt", "escaped"), ""},
      {"folder entry with attributes", folderEntry, ""},
      {"destination with a doubled separator", StoredMember("evil/n.txt", "escaped"), "//"},
      {"destination with a dot part", StoredMember("sub/deep/n.txt", "escaped"), "/./"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Events().clear();
    const std::string archive =
        WriteArchive(dir_.path(), Archive({StoredMember("first.txt", "1"), c.member}));
    const std::string destination = dest().string() + c.destinationEnd;
    EXPECT_EQ(ExtractWithCallbacks(archive.c_str(), destination.c_str(), "*", Record, nullptr), 1);
    EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone,
                                   rpMemberStart, zrWriteError, rpArchiveDone}));
    ExpectOutsideUntouched();
  }
}

// Found by the extraction fuzz target (fuzz/corpus/extract/empty_part_through_link): a member
// ".//L/victim.txt" beside the destination's link L once replaced the read-only file L leads to.
TEST_F(LinkedDestination, FuzzFindingEmptyPartThroughALink) {
  fs::create_directory_symlink(outside(), dest() / "L");
  const fs::path input =
      testing_support::FixturesDir() / "../../fuzz/corpus/extract/empty_part_through_link";
  const std::vector<std::uint8_t> bytes = ReadAll(input);
  ASSERT_GT(bytes.size(), 1u) << input;
  ASSERT_EQ(bytes[0] & 1, 0) << "paths kept, as the fuzz target reads its flag byte";
  WriteAll(dir_ / "found.zip", std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()));
  const std::string archive = (dir_ / "found.zip").string();
  EXPECT_GE(ExtractWithCallbacks(archive.c_str(), dest().string().c_str(), "*.*", Record, nullptr),
            0);
  ExpectOutsideUntouched();
}

// Each folder is looked at once in a call, before its first member, however members of other
// folders come between; a link met after them still ends the call.
TEST_F(LinkedDestination, AFolderLinkMetAfterMembersOfOtherFoldersFailsTheMember) {
  fs::create_directory_symlink(outside(), dest() / "evil");
  EXPECT_EQ(Extract({StoredMember("sub/1.txt", "1"), StoredMember("a/2.txt", "2"),
                     StoredMember("sub/3.txt", "3"), StoredMember("top.txt", "4"),
                     StoredMember("a/5.txt", "5"), StoredMember("evil/6.txt", "6")}),
            5);
  EXPECT_EQ(Events()[Events().size() - 2].code, zrWriteError);
  EXPECT_EQ(Listing(dest() / "a"), (std::vector<std::string>{"2.txt", "5.txt"}));
  EXPECT_EQ(Listing(dest() / "sub"), (std::vector<std::string>{"1.txt", "3.txt"}));
  ExpectOutsideUntouched();
}

// The destination itself is the caller's choice, and may be reached through a link.
TEST_F(LinkedDestination, TheDestinationItselfMayBeALink) {
  const fs::path linked = dir_ / "linked";
  fs::create_directory_symlink(dest(), linked);
  const std::string archive = WriteArchive(dir_.path(), Archive({StoredMember("a/b.txt", "b")}));
  EXPECT_EQ(ExtractByName(archive.c_str(), linked.string().c_str(), "*.*"), 1);
  EXPECT_EQ(ReadAll(dest() / "a/b.txt"), Bytes("b"));
}

// A link where the member's file goes is replaced by the member; what it led to keeps its bytes
// and its read-only attribute, also when the member fails.
TEST_F(LinkedDestination, AFileLinkIsReplacedAndWhatItLeadsToIsKept) {
  fs::create_symlink(outside() / "victim.txt", dest() / "a.txt");
  ZipMember damaged = StoredMember("a.txt", "damaged");
  damaged.crc = 7;
  EXPECT_EQ(Extract({damaged}), 0);
  EXPECT_TRUE(fs::is_symlink(dest() / "a.txt"));
  ExpectOutsideUntouched();

  ZipMember readOnly = StoredMember("a.txt", "member");
  readOnly.externalAttributes = 0x21;
  EXPECT_EQ(Extract({readOnly}), 1);
  EXPECT_FALSE(fs::is_symlink(dest() / "a.txt"));
  EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("member"));
  EXPECT_EQ(ModeOf(dest() / "a.txt") & 0222, 0u);
  ExpectOutsideUntouched();
}

// A file with a second name elsewhere keeps its bytes there: the member is a new file.
TEST_F(LinkedDestination, AHardLinkedFileKeepsItsBytesUnderItsOtherName) {
  WriteAll(dest() / "a.txt", std::string_view("old"));
  fs::create_hard_link(dest() / "a.txt", outside() / "second-name.txt");
  EXPECT_EQ(Extract({StoredMember("a.txt", "new")}), 1);
  EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("new"));
  EXPECT_EQ(ReadAll(outside() / "second-name.txt"), Bytes("old"));
}

// A member that fails leaves the file that stood at its path as it was, read-only included, and
// nothing beside it.
TEST_F(LinkedDestination, AFailedMemberLeavesTheExistingFileWhole) {
  WriteAll(dest() / "a.txt", std::string_view("old"));
  fs::permissions(dest() / "a.txt", fs::perms::owner_read);
  const struct {
    const char* what;
    ZipMember member;
    std::int32_t expected;
  } cases[] = {
      {"CRC mismatch",
       [] {
         ZipMember member = DeflatedMember("a.txt", RandomBytes(100000));
         member.crc = 7;
         return member;
       }(),
       0},
      {"data damaged",
       [] {
         ZipMember member = StoredMember("a.txt", "");
         member.method = 8;
         member.data = {0xFF, 0xFF};
         return member;
       }(),
       zrBadData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Extract({c.member}), c.expected);
    EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("old"));
    EXPECT_EQ(ModeOf(dest() / "a.txt"), 0400u);
    EXPECT_EQ(Listing(dest()), std::vector<std::string>{"a.txt"});
  }
}

// An extraction killed in the middle of a member (the process ends at its second write): a file
// that stood at the path is whole, with the member's own partial file beside it; a member whose
// path was free is cut short under its name, holding only what was written, with nothing beside it.
TEST_F(LinkedDestination, AKilledExtractionLeavesTheFileThatStoodThereWhole) {
  WriteAll(dest() / "old.dat", std::string_view("previous"));
  const std::vector<std::uint8_t> large = RandomBytes(200000);
  for (const char* name : {"old.dat", "new.dat"}) {
    SCOPED_TRACE(name);
    const std::string archive = WriteArchive(dir_.path(), Archive({DeflatedMember(name, large)}));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      plat::FailNth kill(plat::Operation::Write, 2, 0, /*exitInstead=*/true, 42);
      plat::SetFaultHook(&kill);
      ExtractByName(archive.c_str(), dest().string().c_str(), "*.*");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42) << "ended at the second write";
    EXPECT_EQ(ReadAll(dest() / "old.dat"), Bytes("previous"));
    const bool replacing = std::string_view(name) == "old.dat";
    const std::string left = replacing ? std::string(name) + kPartialSuffix : name;
    std::vector<std::string> expected = {"old.dat", left};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(dest()), expected);
    const std::vector<std::uint8_t> written = ReadAll(dest() / left);
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), large.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), large.begin()))
        << "the member's first bytes, as far as they were written";
    fs::remove(dest() / left);
  }
}

// A file of the partial name that an earlier extraction left is the engine's own: a member that
// replaces a file replaces it, even when it is a link, whose target stays as it was. A member
// whose path is free is written in place and lets it be.
TEST_F(LinkedDestination, ALeftoverPartialFileIsReplacedWhenItsNameIsNeeded) {
  const std::string partial = std::string("a.txt") + kPartialSuffix;
  for (const bool pathWasFree : {false, true}) {
    SCOPED_TRACE(pathWasFree ? "a free output path" : "a file at the output path");
    fs::remove(dest() / "a.txt");
    fs::remove(dest() / partial);
    if (!pathWasFree) WriteAll(dest() / "a.txt", std::string_view("old"));
    fs::create_symlink(outside() / "victim.txt", dest() / partial);
    EXPECT_EQ(Extract({StoredMember("a.txt", "member")}), 1);
    EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("member"));
    EXPECT_EQ(fs::is_symlink(dest() / partial), pathWasFree);
    if (pathWasFree) fs::remove(dest() / partial);
    EXPECT_EQ(Listing(dest()), std::vector<std::string>{"a.txt"});
    ExpectOutsideUntouched();
  }
}

}  // namespace

#endif  // !defined(_WIN32)
