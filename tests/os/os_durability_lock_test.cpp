// What a crash-safe run takes from the layer: folder entries made durable, a file cut back in
// one step, and folder locks that hold across processes and end with their process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Os.h"
#include "tests/os/OsTestFolder.h"

namespace {

using Access = plat::File::Access;
using os_test::ScratchTest;

struct Recorder : plat::FaultHook {
  Recorder() { plat::SetFaultHook(this); }
  ~Recorder() override { plat::SetFaultHook(nullptr); }
  plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
    seen.emplace_back(operation, path);
    return code;
  }
  std::vector<std::pair<plat::Operation, std::string>> seen;
  plat::ErrorCode code = plat::kOk;
};

class DurabilityTest : public ScratchTest {};

TEST_F(DurabilityTest, SyncFolderAsksTheHookAndFailsOnlyWhereThereIsNoFolder) {
  MakeFile("Sub/file.txt");
  {
    Recorder recorder;
    EXPECT_EQ(plat::SyncFolder(Win("SUB")), plat::kOk);
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<plat::Operation, std::string>>{
                                 {plat::Operation::SyncFolder, Win("SUB")}}));
    recorder.code = plat::kDiskFull;
    EXPECT_EQ(plat::SyncFolder(Win("Sub")), plat::kDiskFull);
  }
  EXPECT_EQ(plat::SyncFolder(Win("missing")), plat::kFileNotFound);
  EXPECT_EQ(plat::SyncFolder(Win("nofolder\\below")), plat::kPathNotFound);
  EXPECT_EQ(plat::SyncFolder(Win("Sub\\file.txt")), plat::kPathNotFound);  // a file is no folder
}

// A run's files are made durable with one sync of each file system that holds one of them. A
// sync ahead promises nothing: the commit syncs and fails as without one, and the fault hook is
// asked at the commit alone.
TEST_F(DurabilityTest, ABatchSyncsEachFileSystemOnce) {
  MakeFile("A/one.dat");
  MakeFile("A/two.dat");
  MakeFile("B/three.dat");
  testing_support::TempDir other(/*inMemory=*/true);
  struct stat here {
  }, there{};
  const bool twoFileSystems = stat(dir_.str().c_str(), &here) == 0 &&
                              stat(other.str().c_str(), &there) == 0 && here.st_dev != there.st_dev;
  testing_support::WriteAll(other / "four.dat", "elsewhere");
  for (const bool syncAhead : {false, true}) {
    SCOPED_TRACE(syncAhead ? "synced ahead" : "not synced ahead");
    plat::DurableBatch batch;
    Recorder recorder;
    batch.AddFile(Win("A\\one.dat"));
    batch.AddFile(Win("a\\TWO.dat"));
    if (syncAhead) batch.SyncAhead();
    batch.AddFile(Win("B\\three.dat"));
    batch.AddFolder(Win("B"));
    batch.AddFile(other.str() + "\\four.dat");
    batch.AddFile(Win("gone\\five.dat"));  // passed over
    if (syncAhead) batch.SyncAhead();
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(batch.Commit(), plat::kOk);
    std::vector<std::pair<plat::Operation, std::string>> expected = {
        {plat::Operation::SyncFileSystem, Win("A")}};
    if (twoFileSystems) expected.emplace_back(plat::Operation::SyncFileSystem, other.str());
    EXPECT_EQ(recorder.seen, expected);
    // A commit syncs what was added since the last one: nothing now.
    EXPECT_EQ(batch.Commit(), plat::kOk);
    EXPECT_EQ(recorder.seen.size(), expected.size());
    batch.AddFile(Win("A\\one.dat"));
    if (syncAhead) batch.SyncAhead();
    recorder.code = plat::kDiskFull;
    EXPECT_EQ(batch.Commit(), plat::kDiskFull);
  }
}

TEST_F(DurabilityTest, TruncateKeepsThePrefixAndFailsOnAClosedFile) {
  MakeFile("record.ini", "C:\\Game\r\nData\\a.dat\r\nData\\b.dat\r\n");
  plat::File file;
  ASSERT_EQ(file.Open(Win("record.ini"), Access::ReadWrite), plat::kOk);
  {
    Recorder recorder;
    recorder.code = plat::kDiskFull;
    EXPECT_EQ(file.Truncate(9), plat::kDiskFull);
    EXPECT_EQ(recorder.seen.at(0).first, plat::Operation::Truncate);
  }
  EXPECT_EQ(Content("record.ini"), "C:\\Game\r\nData\\a.dat\r\nData\\b.dat\r\n");
  EXPECT_EQ(file.Truncate(-1), plat::kInvalidParameter);
  ASSERT_EQ(file.Truncate(9), plat::kOk);
  ASSERT_EQ(file.Close(), plat::kOk);
  EXPECT_EQ(Content("record.ini"), "C:\\Game\r\n");
  EXPECT_EQ(file.Truncate(0), plat::kInvalidHandle);
}

class FolderLockTest : public ScratchTest {};

TEST_F(FolderLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  std::filesystem::create_directories(Native("Game/Data"));
  plat::FolderLock first;
  ASSERT_EQ(first.Add(Win("Game")), plat::kOk);
  // The same folder by other names is not taken twice by its holder.
  EXPECT_EQ(first.Add(Win("GAME")), plat::kOk);
  EXPECT_EQ(first.Add(Win("Game\\Data\\..\\")), plat::kOk);
  EXPECT_EQ(first.Add(Win("Game\\Data")), plat::kOk);  // another folder

  plat::FolderLock second;
  EXPECT_EQ(second.Add(Win("game")), plat::kSharingViolation);
  EXPECT_EQ(second.Add(Win("Game\\Data")), plat::kSharingViolation);
  EXPECT_EQ(second.Add(Win("missing")), plat::kFileNotFound);
  first.Release();
  EXPECT_EQ(second.Add(Win("game")), plat::kOk);
  // Nothing is written for a lock.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Native("Game")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(FolderLockTest, ALockHeldByAnotherProcessEndsWithThatProcess) {
  std::filesystem::create_directories(Native("Game"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    plat::FolderLock lock;
    const char answer = lock.Add(Win("Game")) == plat::kOk ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  {
    plat::FolderLock lock;
    EXPECT_EQ(lock.Add(Win("Game")), plat::kSharingViolation);
  }
  // Killed, as a crash would end it: the lock is free at once.
  kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  plat::FolderLock lock;
  EXPECT_EQ(lock.Add(Win("Game")), plat::kOk);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(FolderLockTest, TheHookCanFailTheLock) {
  std::filesystem::create_directories(Native("Game"));
  Recorder recorder;
  recorder.code = 1117;
  plat::FolderLock lock;
  EXPECT_EQ(lock.Add(Win("Game")), 1117u);
  EXPECT_EQ(recorder.seen.at(0).first, plat::Operation::Lock);
}

}  // namespace
