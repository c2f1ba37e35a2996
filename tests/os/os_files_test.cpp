// Files and folders: open modes, the read-only attribute, attributes, moves, times, free space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/os/OsTestFolder.h"

namespace {

using Access = plat::File::Access;
using os_test::ScratchTest;

class FileTest : public ScratchTest {};

TEST_F(FileTest, OpenModesAndTheirFailures) {
  MakeFile("exists.txt", "old");
  std::filesystem::create_directory(Native("folder"));
  const struct {
    const char* path;
    Access access;
    plat::ErrorCode code;
  } cases[] = {
      {"exists.txt", Access::Read, 0},       {"EXISTS.TXT", Access::ReadWrite, 0},
      {"missing.txt", Access::Read, 2},      {"missing.txt", Access::ReadWrite, 2},
      {"nofolder\\x.txt", Access::Read, 3},  {"nofolder\\x.txt", Access::Create, 3},
      {"exists.txt", Access::CreateNew, 80}, {"Exists.Txt", Access::CreateNew, 80},
      {"folder", Access::Read, 5},           {"folder", Access::ReadWrite, 5},
      {"folder", Access::Create, 5},         {"exists.txt\\below", Access::Read, 3},
  };
  for (const auto& c : cases) {
    plat::File file;
    EXPECT_EQ(file.Open(Win(c.path), c.access), c.code) << c.path;
    EXPECT_EQ(file.IsOpen(), c.code == 0) << c.path;
  }
  EXPECT_EQ(Content("exists.txt"), "old");
}

TEST_F(FileTest, ReadsWritesSeeksAndReportsSize) {
  plat::File file;
  ASSERT_EQ(file.Open(Win("f.bin"), Access::CreateNew), 0u);
  std::uint32_t put = 0;
  ASSERT_EQ(file.Write("0123456789", 10, put), 0u);
  EXPECT_EQ(put, 10u);
  std::int64_t value = -1;
  EXPECT_EQ(file.Tell(value), 0u);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(file.Size(value), 0u);
  EXPECT_EQ(value, 10);
  ASSERT_EQ(file.Seek(7), 0u);
  char buffer[8] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(file.Read(buffer, sizeof buffer, got), 0u);
  EXPECT_EQ(std::string(buffer, got), "789");
  // At the end a read gives 0 bytes and no error.
  EXPECT_EQ(file.Read(buffer, sizeof buffer, got), 0u);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file.Flush(), 0u);
  EXPECT_EQ(file.Close(), 0u);
  EXPECT_EQ(file.Close(), 0u);

  // Create truncates; the moved-from file is closed and the moved-to one works.
  plat::File first;
  ASSERT_EQ(first.Open(Win("F.BIN"), Access::Create), 0u);
  plat::File second = std::move(first);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(second.Size(value), 0u);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(first.Read(buffer, 1, got), plat::kInvalidHandle);
  EXPECT_EQ(first.Write("x", 1, put), plat::kInvalidHandle);
}

// A file opened for read-ahead answers every Seek, Tell and Read as one opened for reading does:
// runs of small reads across the bytes held, seeks back into them and far past them, reads
// larger than a read-ahead, the end of the file, a failed read that changes nothing.
TEST_F(FileTest, ReadAheadAnswersAsPlainReadsDo) {
  std::string content(700 * 1024 + 13, '\0');
  std::uint32_t value = 12345;
  for (char& c : content) {
    value = value * 1103515245u + 12345u;
    c = static_cast<char>(value >> 24);
  }
  MakeFile("archive.bin", content);
  struct Step {
    std::int64_t seek;  // -1: read on where the last step ended
    std::uint32_t read;
    int failNthRead = 0;  // this step's read fails through the fault hook
  };
  const auto size = static_cast<std::int64_t>(content.size());
  std::vector<Step> steps = {{0, 30}, {-1, 4096}, {-1, 4096}, {20, 5}, {40000, 30}};
  for (int i = 0; i < 80; ++i) steps.push_back({-1, i % 2 == 0 ? 4096u : 30u});
  const std::vector<Step> more = {
      {100, 32768},       {-1, 300 * 1024},     {5, 10},    {-1, 1, 1},     {-1, 4096},
      {650 * 1024, 4096}, {-1, 100000},         {-1, 4096}, {size - 3, 30}, {1 << 30, 10},
      {size - 10, 10},    {0, 700 * 1024 + 13}, {-1, 1},    {123, 0},       {-5, 1},
  };
  steps.insert(steps.end(), more.begin(), more.end());

  const auto run = [&](Access access) {
    plat::File file;
    EXPECT_EQ(file.Open(Win("ARCHIVE.BIN"), access), 0u);
    std::string seen;
    std::vector<char> buffer(1 << 20);
    for (const Step& step : steps) {
      if (step.seek != -1) seen += "seek " + std::to_string(file.Seek(step.seek)) + ";";
      plat::FailNth fail(plat::Operation::Read, step.failNthRead, 1117);
      plat::FaultHook* const previous = plat::SetFaultHook(step.failNthRead ? &fail : nullptr);
      std::uint32_t got = 7;
      const plat::ErrorCode code = file.Read(buffer.data(), step.read, got);
      plat::SetFaultHook(previous);
      std::int64_t at = -1;
      EXPECT_EQ(file.Tell(at), 0u);
      seen += "read " + std::to_string(code) + " " + std::to_string(got) + " at " +
              std::to_string(at) + ": " + std::string(buffer.data(), got) + ";";
    }
    return seen;
  };
  const std::string plain = run(Access::Read);
  EXPECT_EQ(run(Access::ReadAhead), plain);
  EXPECT_NE(plain.find("read 1117 0 at "), std::string::npos) << "the failing read was made";
}

TEST_F(FileTest, AFullDiskIsReportedWithTheBytesThatFitted) {
  plat::File file;
  ASSERT_EQ(file.Open("/dev/full", Access::ReadWrite), 0u);
  std::uint32_t put = 99;
  EXPECT_EQ(file.Write("abc", 3, put), plat::kDiskFull);
  EXPECT_EQ(put, 0u);
}

TEST_F(FileTest, ReadOnlyIsEnforcedForWritingAndDeletingButNotForMoving) {
  MakeFile("ro.txt", "original");
  ASSERT_EQ(plat::SetAttributes(Win("ro.txt"), plat::kAttrReadOnly), 0u);
  for (const Access access : {Access::ReadWrite, Access::Create}) {
    plat::File file;
    EXPECT_EQ(file.Open(Win("RO.TXT"), access), plat::kAccessDenied);
  }
  EXPECT_EQ(plat::DeleteFile(Win("ro.txt")), plat::kAccessDenied);
  EXPECT_EQ(Content("ro.txt"), "original");
  plat::File reader;
  EXPECT_EQ(reader.Open(Win("ro.txt"), Access::Read), 0u);
  reader.Close();

  ASSERT_EQ(plat::MoveFile(Win("ro.txt"), Win("moved.txt")), 0u);
  EXPECT_FALSE(std::filesystem::exists(Native("ro.txt")));
  EXPECT_EQ(Content("moved.txt"), "original");
  std::uint32_t attributes = 0;
  ASSERT_EQ(plat::GetAttributes(Win("moved.txt"), attributes), 0u);
  EXPECT_EQ(attributes, plat::kAttrReadOnly | plat::kAttrArchive);

  // Clearing the attribute allows writing and deleting again.
  ASSERT_EQ(plat::SetAttributes(Win("moved.txt"), 0), 0u);
  plat::File writer;
  ASSERT_EQ(writer.Open(Win("moved.txt"), Access::Create), 0u);
  writer.Close();
  EXPECT_EQ(Content("moved.txt"), "");
  EXPECT_EQ(plat::DeleteFile(Win("moved.txt")), 0u);
  EXPECT_FALSE(std::filesystem::exists(Native("moved.txt")));
}

TEST_F(FileTest, AttributesFollowTheModeTheNameAndTheKind) {
  MakeFile("plain.txt");
  MakeFile("locked.txt");
  MakeFile(".hidden");
  std::filesystem::create_directories(Native("dir"));
  std::filesystem::create_directories(Native("rodir"));
  std::filesystem::create_directories(Native(".hiddendir"));
  Chmod("locked.txt", 0444);
  Chmod("rodir", 0555);
  const struct {
    const char* path;
    std::uint32_t attributes;
  } cases[] = {
      {"plain.txt", 0x20}, {"locked.txt", 0x21}, {".hidden", 0x22},
      {"dir", 0x10},       {"rodir", 0x11},      {".hiddendir", 0x12},
  };
  for (const auto& c : cases) {
    std::uint32_t attributes = 0xFFFF;
    EXPECT_EQ(plat::GetAttributes(Win(c.path), attributes), 0u) << c.path;
    EXPECT_EQ(attributes, c.attributes) << c.path;
  }
  std::uint32_t attributes = 0;
  EXPECT_EQ(plat::GetAttributes(Win("missing"), attributes), 2u);
  EXPECT_EQ(plat::GetAttributes(Win("missing\\x"), attributes), 3u);
}

TEST_F(FileTest, SettingAttributesChangesOnlyTheWriteBits) {
  const struct {
    mode_t before;
    std::uint32_t attributes;
    mode_t after;
  } cases[] = {
      {0644, 0x01, 0444},        {0666, 0x21, 0444}, {0444, 0x00, 0644},
      {0444, 0x20, 0644},        {0400, 0x00, 0600}, {0640, 0x20 | 0x02 | 0x04 | 0x80, 0640},
      {0604, 0x01 | 0x10, 0404},
  };
  MakeFile("f");
  for (const auto& c : cases) {
    Chmod("f", c.before);
    EXPECT_EQ(plat::SetAttributes(Win("f"), c.attributes), 0u);
    EXPECT_EQ(ModeOf("f"), c.after)
        << std::oct << c.before << " with 0x" << std::hex << c.attributes;
  }
  EXPECT_EQ(plat::SetAttributes(Win("missing"), 0), 2u);
}

TEST_F(FileTest, MoveRefusesAnExistingDestinationAndLeavesBothAlone) {
  MakeFile("from.txt", "source");
  MakeFile("to.txt", "target");
  for (const char* destination : {"to.txt", "TO.TXT"}) {
    EXPECT_EQ(plat::MoveFile(Win("from.txt"), Win(destination)), plat::kFileExists);
  }
  EXPECT_EQ(Content("from.txt"), "source");
  EXPECT_EQ(Content("to.txt"), "target");
  EXPECT_EQ(plat::MoveFile(Win("missing"), Win("new")), 2u);
  EXPECT_EQ(plat::MoveFile(Win("from.txt"), Win("nofolder\\new")), 3u);
  // Folders move too, into a new name given with its own case.
  MakeFile("Sub/inner.txt", "in");
  ASSERT_EQ(plat::MoveFile(Win("sub"), Win("Other")), 0u);
  EXPECT_EQ(Content("Other/inner.txt"), "in");
}

TEST_F(FileTest, MoveToAnotherFileSystemCopiesThenDeletes) {
  const std::filesystem::path shm = "/dev/shm";
  struct stat here {
  }, there{};
  if (stat(dir_.str().c_str(), &here) != 0 || stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string target = (shm / ("vt2-os-move-" + std::to_string(getpid()))).string();
  // The copy is made under its own name and takes the destination's only when complete; one an
  // earlier move left when it was cut short is made over.
  const std::string part = target + plat::kMoveCopySuffix;
  testing_support::WriteAll(part, "partial");
  MakeFile("big.bin", std::string(200000, 'q'));
  Chmod("big.bin", 0444);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Native("big.bin").c_str(), times, 0), 0);

  // Each step asks the hook, in the order that keeps a whole copy on the disk at every moment:
  // the copy synced before it takes the destination's name, the destination's folder synced
  // before the source goes.
  struct Steps : plat::FaultHook {
    Steps() { plat::SetFaultHook(this); }
    ~Steps() override { plat::SetFaultHook(nullptr); }
    plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
      seen.emplace_back(operation, path);
      return plat::kOk;
    }
    std::vector<std::pair<plat::Operation, std::string>> seen;
  };
  {
    Steps steps;
    ASSERT_EQ(plat::MoveFile(Win("big.bin"), target), 0u);
    using Op = plat::Operation;
    const auto windowsForm = [](std::string path) {
      std::replace(path.begin(), path.end(), '/', '\\');
      return path;
    };
    const std::string hookPart = windowsForm(part);
    EXPECT_EQ(steps.seen, (std::vector<std::pair<plat::Operation, std::string>>{
                              {Op::Move, Win("big.bin")},
                              {Op::Open, hookPart},
                              {Op::Write, hookPart},
                              {Op::Flush, hookPart},
                              {Op::Move, hookPart},
                              {Op::SyncFolder, windowsForm(shm.string())},
                              {Op::Delete, Win("big.bin")}}));
  }
  EXPECT_FALSE(std::filesystem::exists(Native("big.bin")));
  EXPECT_FALSE(std::filesystem::exists(part));
  struct stat moved {};
  ASSERT_EQ(stat(target.c_str(), &moved), 0);
  EXPECT_EQ(moved.st_size, 200000);
  EXPECT_EQ(moved.st_mode & 07777, 0444u);
  EXPECT_EQ(moved.st_mtim.tv_sec, 1000000000);

  // Back again onto an existing name: refused, the source stays.
  MakeFile("big.bin", "new");
  EXPECT_EQ(plat::MoveFile(target, Win("big.bin")), plat::kFileExists);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(Content("big.bin"), "new");
  EXPECT_FALSE(std::filesystem::exists(Native("big.bin") += plat::kMoveCopySuffix));
  // A folder does not move between file systems.
  std::filesystem::create_directory(Native("d"));
  EXPECT_EQ(plat::MoveFile(Win("d"), target + "-d"), 17u);
  EXPECT_TRUE(std::filesystem::is_directory(Native("d")));
  std::filesystem::remove(target);
}

TEST_F(FileTest, LastWriteTimeIsSetFromLocalCalendarTime) {
  MakeFile("t.txt");
  plat::File file;
  ASSERT_EQ(file.Open(Win("t.txt"), Access::ReadWrite), 0u);
  ASSERT_EQ(file.SetLocalWriteTime(2001, 2, 3, 4, 5, 6), 0u);
  struct stat st {};
  ASSERT_EQ(stat(Native("t.txt").c_str(), &st), 0);
  std::tm local{};
  localtime_r(&st.st_mtim.tv_sec, &local);
  EXPECT_EQ(local.tm_year, 101);
  EXPECT_EQ(local.tm_mon, 1);
  EXPECT_EQ(local.tm_mday, 3);
  EXPECT_EQ(local.tm_hour, 4);
  EXPECT_EQ(local.tm_min, 5);
  EXPECT_EQ(local.tm_sec, 6);

  // Times that do not exist are refused, not rolled over into the next month or minute.
  const int invalid[][6] = {{2001, 13, 1, 0, 0, 0}, {2001, 2, 29, 0, 0, 0}, {2001, 4, 31, 0, 0, 0},
                            {2001, 1, 0, 0, 0, 0},  {2001, 1, 1, 24, 0, 0}, {2001, 1, 1, 0, 60, 0},
                            {2001, 1, 1, 0, 0, 60}, {1600, 1, 1, 0, 0, 0}};
  for (const auto& t : invalid) {
    EXPECT_EQ(file.SetLocalWriteTime(t[0], t[1], t[2], t[3], t[4], t[5]), 87u)
        << t[1] << "/" << t[2];
  }
  EXPECT_EQ(file.SetLocalWriteTime(2000, 2, 29, 23, 59, 58), 0u);
  ASSERT_EQ(stat(Native("t.txt").c_str(), &st), 0);
  localtime_r(&st.st_mtim.tv_sec, &local);
  EXPECT_EQ(local.tm_mday, 29);
}

TEST_F(FileTest, FolderOperationsAndTheirCodes) {
  MakeFile("full/x");
  MakeFile("file.txt");
  EXPECT_EQ(plat::CreateFolder(Win("New")), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(Native("New")));
  EXPECT_EQ(plat::CreateFolder(Win("new")), plat::kAlreadyExists);
  EXPECT_EQ(plat::CreateFolder(Win("file.txt")), plat::kAlreadyExists);
  EXPECT_EQ(plat::CreateFolder(Win("a\\b")), 3u);
  EXPECT_EQ(plat::RemoveFolder(Win("FULL")), plat::kDirNotEmpty);
  EXPECT_EQ(plat::RemoveFolder(Win("NEW")), 0u);
  EXPECT_FALSE(std::filesystem::exists(Native("New")));
  EXPECT_EQ(plat::RemoveFolder(Win("New")), 2u);
  EXPECT_EQ(plat::DeleteFile(Win("full")), plat::kAccessDenied);
  EXPECT_EQ(plat::DeleteFile(Win("missing")), 2u);
  EXPECT_EQ(plat::SetCurrentFolder(Win("missing")), 2u);
  EXPECT_EQ(plat::SetCurrentFolder(Win("Full")), 0u);
  EXPECT_EQ(plat::CurrentFolder(), Win("full"));
  EXPECT_EQ(plat::SetCurrentFolder("d:\\"), 3u);

  const struct {
    const char* path;
    bool exists;
  } cases[] = {{"FILE.TXT", true},
               {"full", true},
               {"full\\X", true},
               {"missing", false},
               {"file.txt\\x", false}};
  for (const auto& c : cases) EXPECT_EQ(plat::Exists(Win(c.path)), c.exists) << c.path;
  EXPECT_FALSE(plat::Exists("c:\\"));
}

TEST_F(FileTest, TheExistenceTestTakesWildcardsInTheLastComponentAsAPattern) {
  for (const char* file : {"a.dat", "B.DAT", "README", "sub/x.txt", ".hidden", "\xE6\x97\xA5x"})
    MakeFile(file);
  const struct {
    const char* path;
    bool exists;
  } cases[] = {
      {"*.dat", true},       {"?.DAT", true},      {"b*", true},          {"c*.dat", false},
      {"*.*", true},         {"README.*", true},   {"READ?E", true},      {"READM?.?", true},
      {"*.txt", false},      {"sub\\*.txt", true}, {"SUB/x.*", true},     {"sub\\*.dat", false},
      {"s?b\\x.txt", false}, {"*\\x.txt", false},  {"missing\\*", false}, {"*.hidden", true},
      {"?x", true},          {"x?", false},        {"a*d*t", true},       {"a*d*x", false},
  };
  ASSERT_EQ(plat::SetCurrentFolder(dir_.str()), 0u);
  for (const auto& c : cases) {
    EXPECT_EQ(plat::Exists(Win(c.path)), c.exists) << c.path;
    EXPECT_EQ(plat::Exists(c.path), c.exists) << c.path << " from the current folder";
  }
  EXPECT_FALSE(plat::Exists("c:*"));
}

TEST_F(FileTest, ATrailingSeparatorNamesAFolderOnly) {
  MakeFile("file.txt", "kept");
  std::filesystem::create_directories(Native("folder"));
  std::filesystem::create_directories(Native(".hid"));
  for (const Access access : {Access::Read, Access::ReadWrite, Access::Create, Access::CreateNew}) {
    for (const char* path : {"file.txt\\", "new\\", "folder\\"}) {
      plat::File file;
      EXPECT_NE(file.Open(Win(path), access), 0u) << path;
    }
  }
  EXPECT_NE(plat::DeleteFile(Win("file.txt\\")), 0u);
  EXPECT_NE(plat::MoveFile(Win("file.txt"), Win("renamed\\")), 0u);
  EXPECT_EQ(Content("file.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(Native("new")));
  EXPECT_FALSE(std::filesystem::exists(Native("renamed")));

  const struct {
    const char* path;
    plat::ErrorCode code;
    std::uint32_t attributes;
  } cases[] = {
      {"file.txt\\", 3, 0}, {"folder\\", 0, 0x10}, {"FOLDER/", 0, 0x10},
      {".hid\\", 0, 0x12},  {"missing\\", 2, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t attributes = 0xFFFF;
    EXPECT_EQ(plat::GetAttributes(Win(c.path), attributes), c.code) << c.path;
    EXPECT_EQ(attributes, c.attributes) << c.path;
    EXPECT_EQ(plat::Exists(Win(c.path)), c.code == 0) << c.path;
  }
  EXPECT_EQ(plat::CreateFolder(Win("made\\")), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(Native("made")));
  EXPECT_EQ(plat::RemoveFolder(Win("MADE\\")), 0u);
  EXPECT_FALSE(std::filesystem::exists(Native("made")));
}

TEST_F(FileTest, FreeBytesIsTheSpaceLeftToTheUser) {
  struct statvfs before {
  }, after{};
  plat::SpaceFigures figures;
  std::uint64_t bytes = 0;
  ASSERT_EQ(statvfs(dir_.str().c_str(), &before), 0);
  ASSERT_EQ(plat::FreeBytes(Win(""), bytes), 0u);
  ASSERT_EQ(plat::SpaceOf(Win(""), figures), 0u);
  ASSERT_EQ(statvfs(dir_.str().c_str(), &after), 0);
  // Others may write to the same file system meanwhile: the figure lies between the two.
  const std::uint64_t a = before.f_bavail * before.f_frsize;
  const std::uint64_t b = after.f_bavail * after.f_frsize;
  EXPECT_GE(bytes, std::min(a, b));
  EXPECT_LE(bytes, std::max(a, b));
  EXPECT_EQ(figures.blockSize, after.f_frsize);
  EXPECT_EQ(figures.totalBlocks, after.f_blocks);
  EXPECT_EQ(plat::FreeBytes(Win("missing\\x"), bytes), 3u);
  EXPECT_EQ(plat::FreeBytes("c:\\", bytes), 3u);
}

}  // namespace
