// Links seen without being followed, the rename that replaces, and file stamps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/os/Os.h"
#include "tests/os/OsTestFolder.h"

namespace {

using Access = plat::File::Access;
using os_test::ScratchTest;

class LinkTest : public ScratchTest {};

TEST_F(LinkTest, ALinkCarriesTheReparsePointBitBesideTheBitsOfWhatItLeadsTo) {
  MakeFile("file.txt");
  MakeFile("locked.txt");
  Chmod("locked.txt", 0444);
  std::filesystem::create_directory(Native("folder"));
  std::filesystem::create_symlink(Native("file.txt"), Native("to-file"));
  std::filesystem::create_symlink(Native("locked.txt"), Native("to-locked"));
  std::filesystem::create_directory_symlink(Native("folder"), Native("to-folder"));
  std::filesystem::create_symlink(Native("missing"), Native("dangling"));
  const struct {
    const char* path;
    std::uint32_t attributes;
  } cases[] = {
      {"file.txt", 0x20},   {"to-file", 0x420},  {"to-locked", 0x421}, {"folder", 0x10},
      {"to-folder", 0x410}, {"dangling", 0x400}, {"TO-FOLDER", 0x410},
  };
  for (const auto& c : cases) {
    std::uint32_t attributes = 0;
    EXPECT_EQ(plat::GetAttributes(Win(c.path), attributes), 0u) << c.path;
    EXPECT_EQ(attributes, c.attributes) << c.path;
  }
}

TEST_F(LinkTest, MoveReplacingTakesAFreeOrAnExistingNameButNoReadOnlyFileOrFolder) {
  const struct {
    const char* what;
    const char* target;
    void (*make)(const LinkTest& test);
    plat::ErrorCode code;
  } cases[] = {
      {"free name", "to.txt", [](const LinkTest&) {}, 0},
      {"existing file", "to.txt", [](const LinkTest& t) { t.MakeFile("to.txt", "old"); }, 0},
      {"existing file in another case", "TO.TXT",
       [](const LinkTest& t) { t.MakeFile("to.txt", "old"); }, 0},
      {"read-only file", "to.txt",
       [](const LinkTest& t) {
         t.MakeFile("to.txt", "old");
         t.Chmod("to.txt", 0444);
       },
       plat::kAccessDenied},
      {"folder", "to.txt",
       [](const LinkTest& t) { std::filesystem::create_directory(t.Native("to.txt")); },
       plat::kAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Native("to.txt"));
    MakeFile("from.txt", "new");
    c.make(*this);
    EXPECT_EQ(plat::MoveFileReplacing(Win("from.txt"), Win(c.target)), c.code);
    if (c.code == 0) {
      EXPECT_EQ(Content("to.txt"), "new");
      EXPECT_FALSE(std::filesystem::exists(Native("from.txt")));
    } else {
      EXPECT_EQ(Content("from.txt"), "new");
    }
    std::filesystem::remove(Native("from.txt"));
  }
  EXPECT_EQ(plat::MoveFileReplacing(Win("missing"), Win("to.txt")), 2u);
}

// A source and a destination in one folder are looked up together; each, and the folder, is
// found in any case, and a destination another program made a moment ago in another case is
// replaced, not joined by a second file beside it.
TEST_F(LinkTest, MoveReplacingFindsSourceFolderAndDestinationInAnyCase) {
  const struct {
    const char* what;
    const char* from;
    const char* to;
    const char* existing;  // made beside the source just before the move, or null
    const char* result;    // the name the new content has afterwards
  } cases[] = {
      {"as given", "Sub\\part.txt", "Sub\\to.txt", nullptr, "Sub/to.txt"},
      {"source and folder in another case", "SUB\\PART.TXT", "sub\\TO.txt", nullptr, "Sub/TO.txt"},
      {"destination made in another case", "Sub\\part.txt", "Sub\\to.txt", "Sub/TO.TXT",
       "Sub/TO.TXT"},
      {"destination in another folder", "Sub\\part.txt", "Other\\To.txt", "Other/TO.TXT",
       "Other/TO.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Native("Sub"));
    std::filesystem::remove_all(Native("Other"));
    std::filesystem::create_directory(Native("Other"));
    MakeFile("Sub/part.txt", "new");
    // Both folders are looked up once, so the name made next is one the cache must learn of.
    std::uint32_t attributes = 0;
    EXPECT_EQ(plat::GetAttributes(Win("sub\\PART.txt"), attributes), 0u);
    EXPECT_EQ(plat::GetAttributes(Win("other\\none"), attributes), plat::kFileNotFound);
    if (c.existing != nullptr) MakeFile(c.existing, "old");
    EXPECT_EQ(plat::MoveFileReplacing(Win(c.from), Win(c.to)), 0u);
    EXPECT_EQ(Content(c.result), "new");
    EXPECT_FALSE(std::filesystem::exists(Native("Sub/part.txt")));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Native("Sub"))) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Native("Other"))) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1u) << "one file, under the name found";
  }
}

// What a link at the destination leads to is left as it was: the link itself is replaced.
TEST_F(LinkTest, MoveReplacingReplacesALinkNotWhatItLeadsTo) {
  MakeFile("outside.txt", "kept");
  Chmod("outside.txt", 0444);
  std::filesystem::create_symlink(Native("outside.txt"), Native("link.txt"));
  MakeFile("from.txt", "new");

  ASSERT_EQ(plat::MoveFileReplacing(Win("from.txt"), Win("link.txt")), 0u);

  EXPECT_FALSE(std::filesystem::is_symlink(Native("link.txt")));
  EXPECT_EQ(Content("link.txt"), "new");
  EXPECT_EQ(Content("outside.txt"), "kept");
  EXPECT_EQ(ModeOf("outside.txt"), 0444u);
}

TEST_F(LinkTest, MoveReplacingAsksTheFaultHook) {
  MakeFile("from.txt", "new");
  plat::FailNth fail(plat::Operation::MoveReplacing, 1, 1117);
  plat::FaultHook* const previous = plat::SetFaultHook(&fail);
  EXPECT_EQ(plat::MoveFileReplacing(Win("from.txt"), Win("to.txt")), 1117u);
  plat::SetFaultHook(previous);
  EXPECT_EQ(Content("from.txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(Native("to.txt")));
}

class StampTest : public ScratchTest {
 protected:
  plat::FileStamp StampOf(const std::string& relative) {
    plat::File file;
    plat::FileStamp stamp;
    EXPECT_EQ(file.Open(Win(relative), Access::Read), 0u);
    EXPECT_EQ(file.Stamp(stamp), 0u);
    return stamp;
  }
  void WriteHourAgo(const std::string& relative, std::string_view content) {
    MakeFile(relative, content);
    std::filesystem::last_write_time(
        Native(relative), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
};

TEST_F(StampTest, TellsAnotherFileOrOtherContentsAtThePath) {
  WriteHourAgo("a.zip", "contents");
  const plat::FileStamp first = StampOf("a.zip");
  EXPECT_EQ(first.size, 8);
  EXPECT_TRUE(StampOf("A.ZIP").SameAs(first));

  // The same size and write time, the contents rewritten in place: the change time tells.
  const auto written = std::filesystem::last_write_time(Native("a.zip"));
  MakeFile("a.zip", "CONTENTS");
  std::filesystem::last_write_time(Native("a.zip"), written);
  EXPECT_FALSE(StampOf("a.zip").SameAs(first));

  // Another file put in its place, with the same size and times: its identity tells.
  const plat::FileStamp second = StampOf("a.zip");
  WriteHourAgo("b.zip", "contents");
  std::filesystem::rename(Native("b.zip"), Native("a.zip"));
  EXPECT_FALSE(StampOf("a.zip").SameAs(second));
}

TEST_F(StampTest, AFileWrittenAndChangedLongerAgoThanTheGrainIsSettled) {
  // A fixture, unchanged since the sources were checked out.
  plat::File file;
  plat::FileStamp stamp;
  ASSERT_EQ(
      file.Open((testing_support::FixturesDir() / "legacy" / "SHRUNK.ZIP").string(), Access::Read),
      0u);
  ASSERT_EQ(file.Stamp(stamp), 0u);
  EXPECT_TRUE(stamp.settled);
}

TEST_F(StampTest, AFileWrittenWithinTheTimestampGrainIsNotSettled) {
  MakeFile("fresh.zip", "x");
  EXPECT_FALSE(StampOf("fresh.zip").settled);
  // Rewritten with its write time put back an hour: its change time, which cannot be put back,
  // is recent.
  WriteHourAgo("rewritten.zip", "x");
  EXPECT_FALSE(StampOf("rewritten.zip").settled);
  plat::File closed;
  plat::FileStamp stamp;
  EXPECT_EQ(closed.Stamp(stamp), plat::kInvalidHandle);
}

}  // namespace
