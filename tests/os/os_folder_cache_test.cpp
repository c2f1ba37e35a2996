// The folder listings the layer keeps between operations: every answer stays the one a fresh
// look at the disk gives, while other processes, direct system calls and the layer itself change
// the folders, under each way the cache can be set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/FolderCache.h"
#include "platform/os/FolderListing.h"
#include "platform/os/Os.h"
#include "tests/os/OsTestFolder.h"

namespace {

namespace fs = std::filesystem;
using Access = plat::File::Access;
using plat::detail::FolderCacheSettings;

constexpr std::int64_t kShortGrain = 30'000'000;  // 30 ms, longer than any kernel tick

struct CacheMode {
  const char* name;
  FolderCacheSettings settings;
  // Wait until the folders' timestamps lie a grain back before their listings are taken, so
  // that the listings are trusted on their timestamps alone.
  bool settle;
};

FolderCacheSettings Settings(bool watch, std::int64_t grainNs, std::size_t folders = 2048,
                             std::size_t bytes = 16 << 20) {
  FolderCacheSettings settings;
  settings.watch = watch;
  settings.grainNs = grainNs;
  settings.folders = folders;
  settings.bytes = bytes;
  return settings;
}

const CacheMode kModes[] = {
    {"Watched", Settings(true, 3'000'000'000), false},
    {"Unwatched", Settings(false, 3'000'000'000), false},
    {"WatchedSettled", Settings(true, kShortGrain), true},
    {"UnwatchedSettled", Settings(false, kShortGrain), true},
    // Two folders and room for about six names: listings are evicted all the time, and a folder
    // of more names is not kept at all.
    {"Tiny", Settings(true, 3'000'000'000, 2, 6 * plat::detail::NameWeight("a.txt")), false},
};

class FolderCacheTest : public os_test::ScratchTest,
                        public ::testing::WithParamInterface<CacheMode> {
 protected:
  void SetUp() override { previous_ = plat::detail::SetFolderCacheSettings(GetParam().settings); }
  void TearDown() override { plat::detail::SetFolderCacheSettings(previous_); }

  void Settle() const {
    if (GetParam().settle) std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  // The native path a Windows-form path inside the scratch folder resolves to, relative to it.
  std::string Resolved(const std::string& relative) const {
    std::string native;
    EXPECT_EQ(plat::ResolvePath(Win(relative), native), 0u) << relative;
    return fs::path(native).lexically_relative(dir_.path()).generic_string();
  }
  std::set<std::string> Names(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Native(folder))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  FolderCacheSettings previous_;
};

void MakeAt(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << file;
  ::close(fd);
}

struct Expected {
  const char* given;   // Windows form, relative to the scenario's folder
  const char* onDisk;  // native, relative to the scenario's folder
  bool exists;
};

struct Scenario {
  const char* name;
  std::vector<const char*> files;                    // made before the listings are taken
  std::function<void(const fs::path& base)> change;  // made behind the layer's back
  std::vector<Expected> expected;
};

const Scenario kScenarios[] = {
    {"an other-case form made after the listing is found",
     {"d/a.txt"},
     [](const fs::path& base) { MakeAt(base / "d/b.TXT"); },
     {{"d\\B.txt", "d/b.TXT", true}, {"d\\A.TXT", "d/a.txt", true}}},
    {"a lower other-case form made after the listing wins, the exact name still first",
     {"d/b.txt"},
     [](const fs::path& base) { MakeAt(base / "d/B.txt"); },
     {{"d\\b.TXT", "d/B.txt", true}, {"d\\b.txt", "d/b.txt", true}}},
    {"a deleted name is gone",
     {"d/A.TXT", "d/keep"},
     [](const fs::path& base) { fs::remove(base / "d/A.TXT"); },
     {{"d\\a.txt", "d/a.txt", false}, {"d\\KEEP", "d/keep", true}}},
    {"a renamed name is found by its new name only",
     {"d/Old.txt"},
     [](const fs::path& base) { fs::rename(base / "d/Old.txt", base / "d/New.TXT"); },
     {{"d\\old.txt", "d/old.txt", false}, {"d\\new.txt", "d/New.TXT", true}}},
    {"a name moved to another folder",
     {"d/x.dat", "e/keep"},
     [](const fs::path& base) { fs::rename(base / "d/x.dat", base / "e/X.DAT"); },
     {{"d\\x.dat", "d/x.dat", false}, {"e\\x.dat", "e/X.DAT", true}}},
    {"two names exchanged, which the kernel reports as two renames",
     {"d/a", "d/B"},
     [](const fs::path& base) {
       ASSERT_EQ(renameat2(AT_FDCWD, (base / "d/a").c_str(), AT_FDCWD, (base / "d/B").c_str(),
                           RENAME_EXCHANGE),
                 0);
     },
     {{"d\\A", "d/a", true}, {"d\\b", "d/B", true}}},
    {"a folder removed and made again",
     {"d/x.txt"},
     [](const fs::path& base) {
       fs::remove_all(base / "d");
       fs::create_directory(base / "d");
       MakeAt(base / "d/Y.txt");
     },
     {{"d\\X.TXT", "d/X.TXT", false}, {"D\\y.txt", "d/Y.txt", true}}},
    {"a folder renamed away and another renamed into its place",
     {"d/a.txt", "e/B.TXT"},
     [](const fs::path& base) {
       fs::rename(base / "d", base / "old");
       fs::rename(base / "e", base / "d");
     },
     {{"d\\A.txt", "d/A.txt", false},
      {"d\\b.txt", "d/B.TXT", true},
      {"OLD\\a.TXT", "old/a.txt", true}}},
    {"an other-case form of a folder made after the listing",
     {"data/a"},
     [](const fs::path& base) {
       fs::create_directory(base / "Data");
       MakeAt(base / "Data/a");
     },
     {{"DATA\\A", "Data/a", true}, {"data\\A", "data/a", true}}},
    {"changes made by another process",
     {"d/a.txt"},
     [](const fs::path& base) {
       const pid_t child = fork();
       ASSERT_GE(child, 0);
       if (child == 0) {
         const int fd = ::open((base / "d/C.txt").c_str(), O_CREAT | O_WRONLY, 0644);
         _exit(fd >= 0 && ::unlink((base / "d/a.txt").c_str()) == 0 ? 0 : 1);
       }
       int status = 0;
       ASSERT_EQ(waitpid(child, &status, 0), child);
       ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
     },
     {{"d\\c.TXT", "d/C.txt", true}, {"d\\A.txt", "d/A.txt", false}}},
    {"a folder of more names than a small cache keeps",
     {"d/n0", "d/n1", "d/n2", "d/n3", "d/n4", "d/n5", "d/n6", "d/n7"},
     [](const fs::path& base) {
       fs::remove(base / "d/n3");
       MakeAt(base / "d/N9");
     },
     {{"d\\N0", "d/n0", true}, {"d\\N3", "d/N3", false}, {"d\\n9", "d/N9", true}}},
};

TEST_P(FolderCacheTest, AnswersStayExactWhenFoldersChangeBehindTheLayersBack) {
  for (std::size_t i = 0; i < std::size(kScenarios); ++i) {
    const Scenario& scenario = kScenarios[i];
    SCOPED_TRACE(scenario.name);
    const std::string base = "s" + std::to_string(i) + "/";
    for (const char* file : scenario.files) MakeFile(base + file);
    Settle();
    // Each folder on the way is listed now, before the change.
    for (const Expected& e : scenario.expected) {
      Resolved(base + e.given);
      plat::Exists(Win(base + e.given));
    }
    scenario.change(Native(base));
    for (const Expected& e : scenario.expected) {
      EXPECT_EQ(Resolved(base + e.given), base + e.onDisk) << e.given;
      EXPECT_EQ(plat::Exists(Win(base + e.given)), e.exists) << e.given;
      std::uint32_t attributes = 0;
      EXPECT_EQ(plat::GetAttributes(Win(base + e.given), attributes), e.exists ? 0u : 2u)
          << e.given;
    }
  }
}

TEST_P(FolderCacheTest, TheLayersOwnChangesAreSeenByItsNextLookups) {
  Settle();
  ASSERT_EQ(plat::CreateFolder(Win("Dir")), 0u);
  plat::File file;
  ASSERT_EQ(file.Open(Win("DIR\\File.TXT"), Access::Create), 0u);
  file.Close();
  EXPECT_TRUE(plat::Exists(Win("dir\\file.txt")));
  EXPECT_EQ(Resolved("DIR\\FILE.txt"), "Dir/File.TXT");

  ASSERT_EQ(plat::MoveFile(Win("dir\\file.txt"), Win("DIR\\Moved.txt")), 0u);
  EXPECT_FALSE(plat::Exists(Win("dir\\FILE.TXT")));
  EXPECT_EQ(Resolved("dir\\moved.TXT"), "Dir/Moved.txt");
  // Creating an other-case form opens the file that is there.
  ASSERT_EQ(file.Open(Win("dir\\MOVED.TXT"), Access::Create), 0u);
  file.Close();
  EXPECT_EQ(Names("Dir"), std::set<std::string>{"Moved.txt"});
  EXPECT_EQ(file.Open(Win("dir\\moved.TXT"), Access::CreateNew), plat::kFileExists);

  ASSERT_EQ(plat::DeleteFile(Win("dir\\moved.txt")), 0u);
  EXPECT_FALSE(plat::Exists(Win("dir\\Moved.txt")));
  ASSERT_EQ(file.Open(Win("dir\\moved.txt"), Access::CreateNew), 0u);
  file.Close();
  EXPECT_EQ(Names("Dir"), std::set<std::string>{"moved.txt"});

  ASSERT_EQ(plat::DeleteFile(Win("dir\\moved.txt")), 0u);
  ASSERT_EQ(plat::RemoveFolder(Win("DIR")), 0u);
  EXPECT_FALSE(plat::Exists(Win("Dir")));
  ASSERT_EQ(plat::CreateFolder(Win("dir")), 0u);
  EXPECT_EQ(Resolved("DIR"), "dir");
  EXPECT_EQ(plat::CreateFolder(Win("DIR")), plat::kAlreadyExists);
}

// A change made in the same tick of the file system's clock as the layer's own change leaves
// the folder's timestamps as they were on kernels with coarse timestamps; it must still be seen.
TEST_P(FolderCacheTest, AChangeRightAfterTheLayersOwnIsSeen) {
  std::filesystem::create_directory(Native("t"));
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    plat::File file;
    ASSERT_EQ(file.Open(Win("t\\f" + n), Access::Create), 0u);
    file.Close();
    MakeAt(Native("t/G" + n));
    EXPECT_TRUE(plat::Exists(Win("t\\g" + n))) << n;
    ASSERT_EQ(file.Open(Win("t\\g" + n), Access::Create), 0u);
    file.Close();
  }
  EXPECT_EQ(Names("t").size(), 200u);  // no lower-case "g" made beside its "G"
}

// After fork the child has its own cache: were it to read the change feed it shares with its
// parent, the parent would miss the changes the child read.
TEST_P(FolderCacheTest, AChildProcessUsingTheLayerLeavesItsParentsViewExact) {
  MakeFile("d/a.txt");
  Settle();
  EXPECT_FALSE(plat::Exists(Win("d\\b.txt")));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::File file;
    const bool made = file.Open(Win("d\\B.TXT"), Access::CreateNew) == 0;
    file.Close();
    _exit(made && plat::Exists(Win("d\\b.txt")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A change by a direct call after the child's: the feed then carries a change of that folder,
  // and only that one were the child's reads to have taken the other.
  std::filesystem::create_directory(Native("d/sub"));
  EXPECT_TRUE(plat::Exists(Win("d\\b.txt")));
  EXPECT_EQ(Resolved("d\\b.txt"), "d/B.TXT");
}

std::string FuzzInput(const char* name) {
  const std::vector<std::uint8_t> bytes =
      testing_support::ReadAll(testing_support::FixturesDir() / "../../fuzz/corpus/paths" / name);
  return std::string(bytes.begin(), bytes.end());
}

// Found by the paths fuzz target (fuzz/corpus/paths/): a kEscape byte that begins no escape
// makes a name the disk gives back with an escape in its place, where the lookup compared the two
// spellings (escape_byte_alone); the escape of a zero cut the name short (escape_of_zero). A path
// text makes one name in its folder, found again by each of its spellings whatever their case,
// and by a search with a pattern.
TEST_P(FolderCacheTest, FuzzFindingsEachSpellingOfANameFindsTheOneFileItMade) {
  const std::string alone = FuzzInput("escape_byte_alone");
  ASSERT_EQ(alone,
            "\x10"
            "C");
  const std::string zero = FuzzInput("escape_of_zero");
  ASSERT_EQ(zero,
            "\x10\xA0@\x10"
            "0000");
  const struct {
    std::string made;
    std::string onDisk;  // UTF-8
    std::vector<std::string> spellings;
    std::string pattern;
  } cases[] = {
      {alone,
       "\x10"
       "C",
       {"\x10"
        "c",
        "\x10"
        "0010C",
        "\x10"
        "0010c"},
       "\x10?"},
      {zero,
       "\x10\xC2\xA0@\x10"
       "0000",
       {"\x10"
        "0010\xA0@\x10"
        "0000"},
       "?\xA0@*"},
      // No escape makes a separator or a parent folder.
      {"a\x10"
       "002F..\x10"
       "005Cb",
       "a\x10"
       "002F..\x10"
       "005Cb",
       {"A\x10"
        "002f..\x10"
        "005cB"},
       "A*B"},
      // Lower-case hex digits.
      {"x\x10"
       "014a",
       "x\xC5\x8A",  // x and U+014A
       {"X\x10"
        "014A"},
       "X\x10"
       "014A*"},
      // A surrogate without its partner stands for U+FFFD.
      {"\x10"
       "D800z",
       "\xEF\xBF\xBDz",
       {"\x10"
        "FFFDZ",
        "\x10"
        "dc00Z"},
       "?Z"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string folder = "e" + std::to_string(i) + "/";
    ASSERT_EQ(plat::CreateFolder(Win(folder)), 0u);
    plat::File file;
    ASSERT_EQ(file.Open(Win(folder + cases[i].made), Access::CreateNew), 0u) << i;
    ASSERT_EQ(file.Close(), 0u);
    ASSERT_EQ(Names(folder), std::set<std::string>{cases[i].onDisk}) << i;
  }
  Settle();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    const std::string folder = "e" + std::to_string(i) + "/";
    EXPECT_EQ(Resolved(folder + c.made), folder + c.onDisk);
    for (const std::string& spelling : c.spellings) {
      EXPECT_EQ(Resolved(folder + spelling), folder + c.onDisk);
      EXPECT_TRUE(plat::Exists(Win(folder + spelling)));
    }
    EXPECT_TRUE(plat::Exists(Win(folder + c.pattern)));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderCacheTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<CacheMode>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
