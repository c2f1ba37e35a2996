// Path resolution: separators, the root, drives, case-insensitive matching, full paths, and the
// check that a relative path stays inside its folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/os/Os.h"
#include "tests/os/OsTestFolder.h"

namespace {

using os_test::ScratchTest;

class PathResolutionTest : public ScratchTest {};

TEST_F(PathResolutionTest, FindsExistingComponentsWhateverTheirCaseAndKeepsNewOnes) {
  MakeFile("vt2.exe");
  MakeFile("DATA/MAPS/A.DAT");
  MakeFile("\xC3\xA4rger.txt");  // "aerger" with a-umlaut, as UTF-8 on the disk
  MakeFile("\xC5\x93uvre");      // oe ligature
  MakeFile("Dup/x");
  MakeFile("dup/x");
  MakeFile("THREE.txt");
  MakeFile("Three.txt");
  MakeFile("three.txt");
  MakeFile("\xC3\x84rger.dat");  // A-umlaut and a-umlaut: both forms of a letter above 0x7F
  MakeFile("\xC3\xA4rger.dat");
  MakeFile("\xC3\xBF.txt");  // y diaeresis, whose upper case is 0x9F
  const struct {
    const char* given;   // Windows form, code page 1252, relative to the scratch folder
    const char* onDisk;  // native, relative to the scratch folder
  } cases[] = {
      {"VT2.EXE", "vt2.exe"},
      {"vt2.exe", "vt2.exe"},
      {"Data\\Maps\\a.dat", "DATA/MAPS/A.DAT"},
      {"data/maps\\A.dat", "DATA/MAPS/A.DAT"},
      {"\xC4RGER.TXT", "\xC3\xA4rger.txt"},
      {"\x8CUVRE", "\xC5\x93uvre"},
      {"dup\\x", "dup/x"},         // the exact name wins
      {"DUP\\x", "Dup/x"},         // of two case variants, the lowest in byte order
      {"Three.txt", "Three.txt"},  // the exact name wins, lowest or not
      {"three.TXT", "THREE.txt"},
      {"\xC4rger.dat", "\xC3\x84rger.dat"},
      {"\xE4rger.dat", "\xC3\xA4rger.dat"},
      {"\xE4RGER.DAT", "\xC3\x84rger.dat"},
      {"\x9F.TXT", "\xC3\xBF.txt"},
      {"Data\\Maps\\New.dat", "DATA/MAPS/New.dat"},
      {"data\\NEW\\Deeper\\F.txt", "DATA/NEW/Deeper/F.txt"},
      {"data\\\\maps\\\\\\a.dat", "DATA/MAPS/A.DAT"},
      {"data\\.\\maps\\..\\MAPS\\a.dat", "DATA/./MAPS/../MAPS/A.DAT"},
      {"data\\maps\\", "DATA/MAPS/"},
      {"data\\new\\", "DATA/new/"},
      {"Neu\xE4", "Neu\xC3\xA4"},
  };
  ASSERT_EQ(plat::SetCurrentFolder(dir_.str()), 0u);
  for (const auto& c : cases) {
    std::string native;
    EXPECT_EQ(plat::ResolvePath(c.given, native), 0u) << c.given;
    EXPECT_EQ(native, c.onDisk) << c.given;
    // The same path given from the root resolves alike.
    EXPECT_EQ(plat::ResolvePath(Win(c.given), native), 0u) << c.given;
    EXPECT_EQ(native, (dir_.path() / c.onDisk).string()) << c.given;
  }
}

TEST(PathFormTest, SeparatorsRootsAndRefusedForms) {
  const struct {
    std::string given;
    plat::ErrorCode code;
    const char* native;
  } cases[] = {
      {"\\", 0, "/"},
      {"/", 0, "/"},
      {"\\\\", 0, "/"},
      {"\\proc\\self", 0, "/proc/self"},
      {"/PROC/SELF", 0, "/proc/self"},
      {"\\nowhere\\at All", 0, "/nowhere/at All"},
      {"1:x", 0, "1:x"},
      {"C:\\tmp", 3, ""},
      {"c:", 3, ""},
      {"z:relative", 3, ""},
      {"", 3, ""},
      {std::string("a\0b", 3), 3, ""},
  };
  for (const auto& c : cases) {
    std::string native = "unchanged";
    EXPECT_EQ(plat::ResolvePath(c.given, native), c.code) << c.given;
    EXPECT_EQ(native, c.native) << c.given;
  }
}

TEST_F(PathResolutionTest, NamesComeBackFromTheSystemWhole) {
  const std::string name = "Gr\xFC\xDF\x80\x8A";
  ASSERT_EQ(plat::CreateFolder(Win(name)), 0u);
  EXPECT_TRUE(
      std::filesystem::is_directory(dir_.path() / "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\xC5\xA0"));
  ASSERT_EQ(plat::SetCurrentFolder(Win(name)), 0u);
  EXPECT_EQ(plat::CurrentFolder(), Win(name));

  // A name the code page cannot hold reads back with an escape for each such character, and
  // the path text reaches the same folder again.
  const std::string foreign =
      "\x10"
      "65E5x\x10"
      "0141";  // 日xŁ
  std::filesystem::create_directory(dir_.path() / "\xE6\x97\xA5x\xC5\x81");
  std::filesystem::current_path(dir_.path() / "\xE6\x97\xA5x\xC5\x81");
  EXPECT_EQ(plat::CurrentFolder(), Win(foreign));
  EXPECT_EQ(plat::ExpandPath("a.txt"), Win(foreign + "\\a.txt"));
  plat::File file;
  ASSERT_EQ(file.Open(Win(foreign + "\\a.txt"), plat::File::Access::CreateNew), 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.path() / "\xE6\x97\xA5x\xC5\x81" / "a.txt"));
  ASSERT_EQ(plat::SetCurrentFolder(dir_.str()), 0u);
  EXPECT_TRUE(plat::Exists(Win(foreign)));
  // '?' does not stand for such a character when a name is looked up.
  std::string native;
  ASSERT_EQ(plat::ResolvePath(Win("?x?"), native), 0u);
  EXPECT_EQ(native, (dir_.path() / "?x?").string());
}

TEST(CurrentFolderTest, TheRootIsABackslash) {
  const auto saved = std::filesystem::current_path();
  ASSERT_EQ(plat::SetCurrentFolder("\\"), 0u);
  EXPECT_EQ(plat::CurrentFolder(), "\\");
  std::filesystem::current_path(saved);
}

TEST_F(PathResolutionTest, ExpandPathFoldsDotsAgainstTheCurrentFolderWithoutTheDisk) {
  std::filesystem::create_directories(dir_.path() / "cur");
  ASSERT_EQ(plat::SetCurrentFolder(Win("cur")), 0u);
  const std::string cur = Win("cur");
  const struct {
    const char* given;
    std::string full;
  } cases[] = {
      {"x", cur + "\\x"},
      {"", cur},
      {".", cur},
      {"x\\..\\y\\.\\z", cur + "\\y\\z"},
      {"a/b/", cur + "\\a\\b\\"},
      {"missing\\..\\..\\cur\\f", cur + "\\f"},
      {"\\a\\\\b", "\\a\\b"},
      {"/a/../../..", "\\"},
      {"\\", "\\"},
      {"C:\\x\\..\\y", "C:\\y"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ExpandPath(c.given), c.full) << c.given;
}

TEST_F(PathResolutionTest, ARemovedCurrentFolderLeavesRelativePathsRelative) {
  // Joined to the empty name of a removed folder, a path would lead from the root.
  std::filesystem::create_directory(dir_.path() / "gone");
  ASSERT_EQ(plat::SetCurrentFolder(Win("gone")), 0u);
  std::filesystem::remove(dir_.path() / "gone");
  ASSERT_EQ(plat::CurrentFolder(), "");
  const std::string name = "vt2-os-test-" + std::to_string(getpid());
  for (const std::string& given : {name, "sub\\" + name, "..\\" + name}) {
    EXPECT_EQ(plat::ExpandPath(given), given);
  }
  EXPECT_EQ(plat::ExpandPath("\\a\\..\\b"), "\\b");
  plat::File file;
  EXPECT_NE(file.Open(plat::ExpandPath(name), plat::File::Access::Create), 0u);
  EXPECT_FALSE(std::filesystem::exists("/" + name));
  std::filesystem::remove("/" + name);
}

// The one reading of a path's text: empty and "." components name nothing, whichever
// separators hold them, so a name cannot look like one path to a check and another to the OS.
TEST(TidyPathTest, DropsEmptyAndDotComponentsAndKeepsRootsAndFolderMarks) {
  const struct {
    const char* path;
    const char* tidy;
  } cases[] = {
      {"a//b", "a\\b"},
      {"a\\\\b", "a\\b"},
      {".//evil/p.txt", "evil\\p.txt"},
      {"sub\\\\deep\\n.txt", "sub\\deep\\n.txt"},
      {"dest//", "dest\\"},
      {"x/./y/.", "x\\y\\"},
      {".//evil/", "evil\\"},
      {"a/../b", "a\\..\\b"},
      {".", ""},
      {"./", ""},
      {"", ""},
      {"/", "\\"},
      {"//tmp//x", "\\\\tmp\\x"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\?\\C:\\game", "\\\\?\\C:\\game"},
      {"\\\\.\\C:\\game", "\\\\.\\C:\\game"},
      {"C:\\\\game\\.\\data", "C:\\game\\data"},
      {"/.//etc", "\\etc"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::TidyPath(c.path), c.tidy) << c.path;
}

TEST(StaysInsideTest, RefusesRootedDriveAndParentPaths) {
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"a.txt", true},           {"Data\\Maps\\a.dat", true},
      {"data/maps/a.dat", true}, {"", true},
      {"...\\x", true},          {"a..b\\c..", true},
      {"x\\.\\y", true},         {"..", false},
      {"..\\vt2.exe", false},    {"a\\..\\..\\b", false},
      {"a/../b", false},         {"x\\..", false},
      {"\\etc\\x", false},       {"/etc/x", false},
      {"C:\\x", false},          {"c:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::StaysInside(c.path), c.inside) << c.path;
}

}  // namespace
