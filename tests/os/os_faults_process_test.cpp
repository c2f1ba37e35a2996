// Fault injection, launching, the program's own path and the tick count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/Os.h"
#include "tests/os/OsTestFolder.h"

namespace {

using Access = plat::File::Access;
using os_test::ScratchTest;

// Every entry below a folder with its mode and contents, to see whether anything changed.
std::map<std::string, std::pair<unsigned, std::string>> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::pair<unsigned, std::string>> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    stat(entry.path().c_str(), &st);
    std::string content;
    if (entry.is_regular_file()) {
      const auto bytes = testing_support::ReadAll(entry.path());
      content.assign(bytes.begin(), bytes.end());
    }
    entries[entry.path().lexically_relative(dir).string()] = {st.st_mode, content};
  }
  return entries;
}

class HookScope {
 public:
  explicit HookScope(plat::FaultHook* hook) : previous_(plat::SetFaultHook(hook)) {}
  ~HookScope() { plat::SetFaultHook(previous_); }

 private:
  plat::FaultHook* previous_;
};

class FaultTest : public ScratchTest {};

TEST_F(FaultTest, TheFailedOperationTouchesNothingAndTheSameOperationWorksUnhooked) {
  const struct {
    plat::Operation operation;
    std::function<plat::ErrorCode(const FaultTest&)> run;
  } cases[] = {
      {plat::Operation::Open,
       [](const FaultTest& t) {
         plat::File file;
         return file.Open(t.Win("keep.txt"), Access::Create);
       }},
      {plat::Operation::Delete,
       [](const FaultTest& t) { return plat::DeleteFile(t.Win("keep.txt")); }},
      {plat::Operation::Move,
       [](const FaultTest& t) { return plat::MoveFile(t.Win("keep.txt"), t.Win("moved.txt")); }},
      {plat::Operation::SetAttributes,
       [](const FaultTest& t) {
         return plat::SetAttributes(t.Win("keep.txt"), plat::kAttrReadOnly);
       }},
      {plat::Operation::CreateFolder,
       [](const FaultTest& t) { return plat::CreateFolder(t.Win("newdir")); }},
      {plat::Operation::RemoveFolder,
       [](const FaultTest& t) { return plat::RemoveFolder(t.Win("empty")); }},
  };
  for (const auto& c : cases) {
    MakeFile("keep.txt", "kept");
    Chmod("keep.txt", 0644);
    std::filesystem::create_directories(Native("empty"));
    const auto before = Snapshot(dir_.path());
    {
      plat::FailNth fail(c.operation, 1, 1234);
      HookScope scope(&fail);
      EXPECT_EQ(c.run(*this), 1234u) << static_cast<int>(c.operation);
      EXPECT_EQ(fail.Seen(), 1);
    }
    EXPECT_EQ(Snapshot(dir_.path()), before) << static_cast<int>(c.operation);
    // Unhooked, the same call changes the folder: the check above could have failed.
    EXPECT_EQ(c.run(*this), 0u) << static_cast<int>(c.operation);
    EXPECT_NE(Snapshot(dir_.path()), before) << static_cast<int>(c.operation);
    std::filesystem::permissions(Native("."), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    for (const char* name : {"keep.txt", "moved.txt", "newdir", "empty"}) {
      std::filesystem::remove(Native(name));
    }
  }
}

TEST_F(FaultTest, FailsOnlyTheNthMatchingOperation) {
  plat::File file;
  ASSERT_EQ(file.Open(Win("w.txt"), Access::Create), 0u);
  plat::FailNth fail(plat::Operation::Write, 2, plat::kDiskFull);
  HookScope scope(&fail);
  std::uint32_t put = 0;
  char buffer[4];
  std::uint32_t got = 0;
  EXPECT_EQ(file.Write("a", 1, put), 0u);
  EXPECT_EQ(file.Read(buffer, 4, got), 0u);  // another operation: not counted
  EXPECT_EQ(file.Write("b", 1, put), plat::kDiskFull);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(file.Write("c", 1, put), 0u);
  EXPECT_EQ(fail.Seen(), 3);
  ASSERT_EQ(file.Close(), 0u);
  EXPECT_EQ(Content("w.txt"), "ac");
}

TEST_F(FaultTest, TheHookSeesEachOperationWithItsPath) {
  struct Recorder : plat::FaultHook {
    std::vector<std::pair<plat::Operation, std::string>> seen;
    plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
      seen.emplace_back(operation, path);
      return 0;
    }
  } recorder;
  const std::string path = Win("f.txt");
  {
    HookScope scope(&recorder);
    plat::File file;
    std::uint32_t count = 0;
    std::int64_t position = 0;
    char byte = 'x';
    ASSERT_EQ(file.Open(path, Access::Create), 0u);
    file.Write(&byte, 1, count);
    file.Seek(0);
    file.Read(&byte, 1, count);
    file.Size(position);
    file.SetLocalWriteTime(2000, 1, 1, 0, 0, 0);
    file.Flush();
    file.Close();
    plat::DeleteFile(path);
  }
  using Op = plat::Operation;
  const std::vector<std::pair<Op, std::string>> expected = {
      {Op::Open, path},  {Op::Write, path}, {Op::Seek, path},
      {Op::Read, path},  {Op::Size, path},  {Op::SetTime, path},
      {Op::Flush, path}, {Op::Close, path}, {Op::Delete, path}};
  EXPECT_EQ(recorder.seen, expected);
}

TEST_F(FaultTest, ExitInsteadEndsAChildAtOnceWithNothingFlushed) {
  const std::string written = Win("written.txt");
  const std::filesystem::path buffered = Native("buffered.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::FailNth fail(plat::Operation::Write, 2, 0, true, 42);
    plat::SetFaultHook(&fail);
    std::FILE* stream = std::fopen(buffered.c_str(), "w");
    std::fputs("still in the buffer", stream);
    plat::File file;
    std::uint32_t put = 0;
    file.Open(written, Access::Create);
    file.Write("first", 5, put);
    file.Write("second", 6, put);
    _exit(1);  // not reached when the hook ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(Content("written.txt"), "first");
  EXPECT_EQ(std::filesystem::file_size(buffered), 0u);
}

class LaunchTest : public ScratchTest {
 protected:
  void SetUp() override {
    // A stand-in opener on the search path that writes down where and with what it ran.
    std::filesystem::create_directories(Native("bin"));
    MakeFile("bin/xdg-open",
             "#!/bin/sh\n{ pwd; [ -e /dev/fd/50 ] && echo inherited || echo closed\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > "
             "\"$OS_LAUNCH_LOG.tmp\"\n"
             "mv \"$OS_LAUNCH_LOG.tmp\" \"$OS_LAUNCH_LOG\"\n");
    Chmod("bin/xdg-open", 0755);
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (Native("bin").string() + ":" + savedPath_).c_str(), 1);
    setenv("OS_LAUNCH_LOG", Native("log").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("OS_LAUNCH_LOG");
  }
  std::vector<std::string> WaitForLog() {
    for (int i = 0; i < 500 && !std::filesystem::exists(Native("log")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines;
    std::ifstream in(Native("log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string savedPath_;
};

TEST_F(LaunchTest, StartsTheOpenerInTheFolderWithTheTextsWholeAndLeavesNoChild) {
  MakeFile("Game Dir/readme.htm");
  const std::string folder = Win("game dir");
  // An open descriptor that would be inherited across exec.
  const int open = ::open(Native("Game Dir/readme.htm").c_str(), O_RDONLY);
  ASSERT_EQ(dup2(open, 50), 50);
  plat::Launch("README.HTM", "a b; $(touch pwned) \xE4", folder);
  ::close(50);
  ::close(open);
  // The intermediate process is reaped before Launch returns; the opener is not our child.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  const std::vector<std::string> lines = WaitForLog();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Native("Game Dir").string());
  EXPECT_EQ(lines[1], "closed");
  EXPECT_EQ(lines[2], Native("Game Dir/readme.htm").string());
  EXPECT_EQ(lines[3], "a b; $(touch pwned) \xC3\xA4");
  EXPECT_FALSE(std::filesystem::exists(Native("Game Dir/pwned")));
}

TEST_F(LaunchTest, AFullPathWithoutParametersIsTheOnlyArgument) {
  MakeFile("vt2.exe");
  plat::Launch(Win("VT2.EXE"), "", "");
  const std::vector<std::string> lines = WaitForLog();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], Native("vt2.exe").string());
}

TEST(ProcessTest, ProgramPathIsThisTestProgramInWindowsForm) {
  const std::string path = plat::ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '\\');
  EXPECT_EQ(path.find('/'), std::string::npos);
  EXPECT_TRUE(path.ends_with("\\os_tests")) << path;
  EXPECT_TRUE(plat::Exists(path));
}

TEST(ProcessTest, TickCountCountsMilliseconds) {
  const std::uint32_t start = plat::TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::uint32_t elapsed = plat::TickCount() - start;  // unsigned: correct across a wrap
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 30000u) << "counts in a finer unit than milliseconds";
}

}  // namespace
