// Extraction into a destination that holds links and files, or gets them while the engine works:
// no member writes through a link, a file that stood at a member's path is replaced only by a
// whole, checked member, and a folder entry's attributes leave its owner able to fill it.
//
// The links, modes and killed processes are made with the POSIX calls; the Windows program's
// links are its OS layer's concern (the reparse-point attribute).
#if !defined(_WIN32)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
// that stood at the path is whole, with the member's own partial file beside it, which
// DeletePartialFiles finds; a member whose path was free is cut short under its name, holding
// only what was written, with nothing beside it.
TEST_F(LinkedDestination, AKilledExtractionLeavesTheFileThatStoodThereWhole) {
  WriteAll(dest() / "old.dat", std::string_view("previous"));
  WriteAll(dest() / "old.dat.qorpart", std::string_view("a user's"));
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
    std::vector<std::string> listing = Listing(dest());
    ASSERT_EQ(listing.size(), 3u);
    std::erase(listing, "old.dat");
    std::erase(listing, "old.dat.qorpart");
    ASSERT_EQ(listing.size(), 1u);
    const std::string left = listing[0];
    if (replacing) {
      EXPECT_TRUE(left.starts_with("old.dat.qorpart\xE2\x80\xA7")) << left;
    } else {
      EXPECT_EQ(left, name);
    }
    const std::vector<std::uint8_t> written = ReadAll(dest() / left);
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), large.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), large.begin()))
        << "the member's first bytes, as far as they were written";
    EXPECT_EQ(DeletePartialFiles({(dest() / name).string(), (dest() / "other.dat").string()}),
              plat::kOk);
    EXPECT_EQ(fs::exists(dest() / left), !replacing) << "only the partial file is deleted";
    fs::remove(dest() / left);
    EXPECT_EQ(ReadAll(dest() / "old.dat.qorpart"), Bytes("a user's"));
  }
}

// The partial file's name is one no member and no user's file can hold: a file or a link named
// like the old partial files, or a member of that name, is neither replaced nor deleted when a
// member replaces the file beside it.
TEST_F(LinkedDestination, AFileNamedLikeAPartialFileIsLeftAlone) {
  const std::string partial = "a.txt.qorpart";
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    fs::remove(dest() / partial);
    WriteAll(dest() / "a.txt", std::string_view("old"));
    if (link) {
      fs::create_symlink(outside() / "victim.txt", dest() / partial);
    } else {
      WriteAll(dest() / partial, std::string_view("user's"));
    }
    EXPECT_EQ(Extract({StoredMember("a.txt", "member")}), 1);
    EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("member"));
    EXPECT_EQ(fs::is_symlink(dest() / partial), link);
    if (!link) {
      EXPECT_EQ(ReadAll(dest() / partial), Bytes("user's"));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dest())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", partial}));
    ExpectOutsideUntouched();
  }
  fs::remove(dest() / partial);
  EXPECT_EQ(Extract({StoredMember(partial, "member of that name"), StoredMember("a.txt", "again")}),
            2);
  EXPECT_EQ(ReadAll(dest() / partial), Bytes("member of that name"));
  EXPECT_EQ(ReadAll(dest() / "a.txt"), Bytes("again"));
  EXPECT_EQ(Listing(dest()), (std::vector<std::string>{"a.txt", partial}));
}

// The report callback of the test below: at the first member's done event it replaces a folder
// of the destination with a link to the folder outside, as another process could.
struct SwapAtFirstDone {
  static inline fs::path folder;
  static inline fs::path linkTarget;
  static inline bool swapped = false;
  static void Report(std::int32_t code, TReportRecord* record) {
    Record(code, record);
    if (code != rpMemberDone || swapped) return;
    swapped = true;
    fs::rename(folder, folder.string() + ".moved");
    fs::create_directory_symlink(linkTarget, folder);
  }
};

// A folder swapped for a link after the engine has entered it, or before: what it entered stays
// the folder it found, wherever that was moved, and a folder not yet entered is met as the link
// it now is. No member lands outside.
TEST_F(LinkedDestination, AFolderSwappedForALinkDuringTheCallLeadsNowhere) {
  const struct {
    const char* what;
    const char* swapped;
    std::int32_t extracted;
    std::vector<std::string> movedHolds;
  } cases[] = {
      {"the folder entered", "sub", 6, {"f0.txt", "f1.txt", "f2.txt", "f3.txt"}},
      {"a folder entered later", "later", 4, {"old.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    fs::create_directories(dest() / "later");
    WriteAll(dest() / "later" / "old.txt", std::string_view("old"));
    Events().clear();
    SwapAtFirstDone::folder = dest() / c.swapped;
    SwapAtFirstDone::linkTarget = outside();
    SwapAtFirstDone::swapped = false;
    const std::string archive = WriteArchive(
        dir_.path(),
        Archive({StoredMember("sub/f0.txt", "0"), StoredMember("sub/f1.txt", "1"),
                 StoredMember("sub/f2.txt", "2"), StoredMember("sub/f3.txt", "3"),
                 StoredMember("later/old.txt", "new"), StoredMember("later/victim.txt", "new")}));
    EXPECT_EQ(ExtractWithCallbacks(archive.c_str(), dest().string().c_str(), "*",
                                   SwapAtFirstDone::Report, nullptr),
              c.extracted);
    EXPECT_TRUE(SwapAtFirstDone::swapped);
    ExpectOutsideUntouched();
    EXPECT_EQ(Listing(dest() / (std::string(c.swapped) + ".moved")), c.movedHolds);
  }
}

// Another process flips a folder of the destination with a link to the folder outside, as fast as
// it can, while members are written into it: one call per member, as the installer makes them,
// and one call for the whole archive. Nothing lands outside, whichever the engine meets.
TEST_F(LinkedDestination, AFolderFlippedWithALinkByAnotherProcessLeadsNowhere) {
  constexpr int kMembers = 400;
  std::vector<ZipMember> members;
  for (int i = 0; i < kMembers; ++i) {
    members.push_back(StoredMember("sub/f" + std::to_string(i) + ".txt", "racing"));
  }
  const std::string archive = WriteArchive(dir_.path(), Archive(members));
  const std::string destination = dest().string();
  for (const bool callPerMember : {true, false}) {
    SCOPED_TRACE(callPerMember ? "one call per member" : "one call for the archive");
    fs::remove_all(dest());
    fs::create_directories(dest() / "sub");
    fs::create_directory_symlink(outside(), dest() / "link");
    // The folder and the link trade names in one step, again and again, until the racer is
    // ended (on every way out of this scope).
    struct Racer {
      pid_t pid = fork();
      ~Racer() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    } racer;
    ASSERT_GE(racer.pid, 0);
    if (racer.pid == 0) {
      const std::string sub = (dest() / "sub").string();
      const std::string link = (dest() / "link").string();
      for (;;) renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int calls = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (callPerMember) {
        const std::string name = "sub\\f" + std::to_string(calls % kMembers) + ".txt";
        ExtractWithCallbacks(archive.c_str(), destination.c_str(), name.c_str(), nullptr, nullptr);
      } else {
        ExtractWithCallbacks(archive.c_str(), destination.c_str(), "*", nullptr, nullptr);
      }
      ++calls;
    }
    EXPECT_GT(calls, 1);
    ExpectOutsideUntouched();
  }
}

// A folder entry with the read-only attribute leaves its owner able to make the files that
// follow in it, as Windows does, so that a user who is not root can extract such an archive.
// Where the test runs as root, the extraction runs again in a child process as the user
// "nobody"; otherwise the mode bits tell.
TEST_F(LinkedDestination, AReadOnlyFolderEntryLeavesItsOwnerWritePermission) {
  ZipMember folder = StoredMember("ro/", "");
  folder.externalAttributes = 0x11;
  const std::string archive = WriteArchive(
      dir_.path(),
      Archive({folder, StoredMember("ro/a.txt", "a"), StoredMember("ro/b/c.txt", "c")}));
  EXPECT_EQ(ExtractByName(archive.c_str(), dest().string().c_str(), "*"), 3);
  EXPECT_EQ(ModeOf(dest() / "ro") & 0222, static_cast<mode_t>(S_IWUSR));
  EXPECT_EQ(Listing(dest()), (std::vector<std::string>{"ro/", "ro/a.txt", "ro/b/", "ro/b/c.txt"}));

  const passwd* const nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) return;
  const fs::path asUser = dir_ / "as-user";
  fs::create_directory(asUser);
  ASSERT_EQ(chown(asUser.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(archive, fs::perms::owner_read | fs::perms::others_read);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(90);
    if (access(archive.c_str(), R_OK) != 0) _exit(91);
    _exit(ExtractByName(archive.c_str(), asUser.string().c_str(), "*"));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 91) return;  // the scratch folder lies where that user cannot go
  EXPECT_EQ(WEXITSTATUS(status), 3) << "every member made by a user who is not root";
  EXPECT_EQ(Listing(asUser), (std::vector<std::string>{"ro/", "ro/a.txt", "ro/b/", "ro/b/c.txt"}));
}

}  // namespace

#endif  // !defined(_WIN32)
