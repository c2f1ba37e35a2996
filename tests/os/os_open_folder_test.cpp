// Folders held open (plat::Folder): walking down without following links, whatever is swapped
// in meanwhile; files made, replaced and discarded through the folder; attributes; the fault
// hook.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/os/OsTestFolder.h"

namespace {

namespace fs = std::filesystem;
using os_test::ScratchTest;

// A folder "dest" beside a folder "outside" that holds one file; links in dest lead there.
class OpenFolderTest : public ScratchTest {
 protected:
  void SetUp() override {
    MakeFile("outside/victim.txt", "kept");
    fs::create_directories(Native("dest/Sub"));
    ASSERT_EQ(dest_.Open(Win("dest")), plat::kOk);
  }
  std::vector<std::string> Names(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Native(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(Names("outside"), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(Content("outside/victim.txt"), "kept");
  }
  static std::string Written(plat::File& file, std::string_view text) {
    std::uint32_t put = 0;
    EXPECT_EQ(file.Write(text.data(), static_cast<std::uint32_t>(text.size()), put), plat::kOk);
    return std::string(text);
  }

  plat::Folder dest_;
};

TEST_F(OpenFolderTest, AChildIsEnteredInAnyCaseOrMadeButNeverThroughALink) {
  fs::create_directory_symlink(Native("outside"), Native("dest/link"));
  fs::create_symlink(Native("outside/victim.txt"), Native("dest/file-link"));
  MakeFile("dest/file.txt");
  const struct {
    const char* name;
    bool create;
    plat::ErrorCode code;
    bool made;
  } cases[] = {
      {"link", true, plat::kStoppedOnLink, false},
      {"LINK", true, plat::kStoppedOnLink, false},
      {"file-link", true, plat::kStoppedOnLink, false},
      {"file.txt", true, plat::kPathNotFound, false},
      {"sub", false, plat::kOk, false},
      {"Sub", true, plat::kOk, false},
      {"new", false, plat::kFileNotFound, false},
      {"new", true, plat::kOk, true},
      {"NEW", true, plat::kOk, false},
      {"..", true, plat::kPathNotFound, false},
      {"a\\b", true, plat::kPathNotFound, false},
      {"", true, plat::kPathNotFound, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::Folder child;
    bool made = !c.made;
    EXPECT_EQ(dest_.OpenChild(c.name, c.create, child, &made), c.code);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(child.IsOpen(), c.code == plat::kOk);
  }
  EXPECT_EQ(Names("dest"),
            (std::vector<std::string>{"Sub", "file-link", "file.txt", "link", "new"}));
  ExpectOutsideUntouched();
}

// A folder held open stays the folder it was, wherever it is moved and whatever takes its name.
TEST_F(OpenFolderTest, AHeldFolderIsTheOneOpenedEvenWhenALinkTakesItsName) {
  plat::Folder sub;
  ASSERT_EQ(dest_.OpenChild("Sub", false, sub), plat::kOk);
  fs::rename(Native("dest/Sub"), Native("dest/Moved"));
  fs::create_directory_symlink(Native("outside"), Native("dest/Sub"));
  plat::File file;
  plat::MadeFile made;
  ASSERT_EQ(sub.CreateNew("new.txt", file, made), plat::kOk);
  Written(file, "inside");
  EXPECT_EQ(file.Close(), plat::kOk);
  plat::Folder deeper;
  EXPECT_EQ(sub.OpenChild("deeper", true, deeper), plat::kOk);
  EXPECT_EQ(Names("dest/Moved"), (std::vector<std::string>{"deeper", "new.txt"}));
  ExpectOutsideUntouched();
}

TEST_F(OpenFolderTest, CreateNewTakesOnlyANameNothingHoldsInAnyCase) {
  MakeFile("dest/a.txt", "old");
  fs::create_symlink(Native("outside/victim.txt"), Native("dest/to-victim"));
  fs::create_symlink(Native("outside/missing"), Native("dest/dangling"));
  for (const char* taken : {"a.txt", "A.TXT", "to-victim", "dangling", "sub"}) {
    SCOPED_TRACE(taken);
    plat::File file;
    plat::MadeFile made;
    EXPECT_EQ(dest_.CreateNew(taken, file, made), plat::kFileExists);
    EXPECT_FALSE(file.IsOpen());
  }
  plat::File file;
  plat::MadeFile made;
  ASSERT_EQ(dest_.CreateNew("b.txt", file, made), plat::kOk);
  Written(file, "new");
  EXPECT_EQ(file.Close(), plat::kOk);
  EXPECT_EQ(Content("dest/b.txt"), "new");
  EXPECT_EQ(Content("dest/a.txt"), "old");
  EXPECT_FALSE(fs::exists(Native("outside/missing")));
  ExpectOutsideUntouched();
}

// A replacement file has a name of its own until it is put in place: over a file in another
// case, a read-only file or a link (replaced itself, what it leads to kept), never a folder.
TEST_F(OpenFolderTest, AReplacementIsPutInPlaceOverAFileOrLinkButNotAFolder) {
  const struct {
    const char* what;
    const char* name;
    void (*make)(const OpenFolderTest& test);
    plat::ErrorCode code;
    const char* result;  // the file that then holds the replacement's bytes
  } cases[] = {
      {"file", "a.txt", [](const OpenFolderTest& t) { t.MakeFile("dest/a.txt", "old"); }, plat::kOk,
       "dest/a.txt"},
      {"file in another case", "A.TXT",
       [](const OpenFolderTest& t) { t.MakeFile("dest/a.txt", "old"); }, plat::kOk, "dest/a.txt"},
      {"read-only file", "a.txt",
       [](const OpenFolderTest& t) {
         t.MakeFile("dest/a.txt", "old");
         t.Chmod("dest/a.txt", 0444);
       },
       plat::kOk, "dest/a.txt"},
      {"link", "a.txt",
       [](const OpenFolderTest& t) {
         fs::create_symlink(t.Native("outside/victim.txt"), t.Native("dest/a.txt"));
       },
       plat::kOk, "dest/a.txt"},
      {"folder", "a.txt",
       [](const OpenFolderTest& t) { fs::create_directory(t.Native("dest/a.txt")); },
       plat::kAccessDenied, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Native("dest"));
    fs::create_directory(Native("dest"));
    ASSERT_EQ(dest_.Open(Win("dest")), plat::kOk);
    c.make(*this);
    plat::File file;
    plat::MadeFile made;
    ASSERT_EQ(dest_.CreateReplacement(c.name, file, made), plat::kOk);
    Written(file, "replacement");
    ASSERT_EQ(file.Close(), plat::kOk);
    std::vector<std::string> names = Names("dest");
    ASSERT_EQ(names.size(), 2u);
    const std::string partial = names[0] == "a.txt" ? names[1] : names[0];
    EXPECT_TRUE(partial.starts_with("a.txt.qorpart\xE2\x80\xA7") ||
                partial.starts_with("A.TXT.qorpart\xE2\x80\xA7"))
        << partial;
    // The kept listings leave such names out; a path still finds one, on the disk.
    EXPECT_TRUE(plat::Exists(Win("dest\\" + plat::Utf8ToPathText(partial))));
    EXPECT_EQ(dest_.PutInPlace(made, c.name), c.code);
    if (c.result != nullptr) {
      EXPECT_EQ(Content(c.result), "replacement");
      EXPECT_EQ(Names("dest"), std::vector<std::string>{"a.txt"});
      EXPECT_FALSE(fs::is_symlink(Native(c.result)));
    } else {
      EXPECT_EQ(dest_.Discard(file, made), plat::kOk);
      EXPECT_EQ(Names("dest"), std::vector<std::string>{"a.txt"});
    }
    ExpectOutsideUntouched();
  }
}

// Discard deletes the file the folder made, and nothing that took its name since.
TEST_F(OpenFolderTest, DiscardDeletesOnlyTheFileItMade) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another file took its name" : "its own");
    plat::File file;
    plat::MadeFile made;
    ASSERT_EQ(dest_.CreateNew("a.txt", file, made), plat::kOk);
    if (replaced) {
      fs::remove(Native("dest/a.txt"));
      MakeFile("dest/a.txt", "another's");
    }
    EXPECT_EQ(dest_.Discard(file, made), plat::kOk);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(fs::exists(Native("dest/a.txt")), replaced);
    fs::remove(Native("dest/a.txt"));
  }
}

// The replacement files a run left for given names are found and deleted; files of other forms,
// a user's "a.txt.qorpart" among them, and those for other names stay.
TEST_F(OpenFolderTest, LeftReplacementsOfTheNamesGivenAreDeleted) {
  for (const char* name : {"a.txt", "b.txt"}) {
    plat::File file;
    plat::MadeFile made;
    ASSERT_EQ(dest_.CreateReplacement(name, file, made), plat::kOk);
  }
  MakeFile("dest/a.txt.qorpart", "a user's");
  MakeFile("dest/a.txt", "kept");
  EXPECT_EQ(dest_.DeleteLeftReplacements({"A.TXT", "c.txt"}), plat::kOk);
  std::vector<std::string> names = Names("dest");
  ASSERT_EQ(names.size(), 4u) << "Sub, a.txt, a.txt.qorpart and b's replacement";
  EXPECT_EQ(names[0], "Sub");
  EXPECT_EQ(names[1], "a.txt");
  EXPECT_EQ(names[2], "a.txt.qorpart");
  EXPECT_TRUE(names[3].starts_with("b.txt.qorpart\xE2\x80\xA7")) << names[3];
}

// Read-only takes every write permission from a file, and all but its owner's from a folder,
// which Windows does not stop anyone from filling; by path as through a handle.
TEST_F(OpenFolderTest, ReadOnlyLeavesAFolderItsOwnersWritePermission) {
  Chmod("dest/Sub", 0777);
  plat::Folder sub;
  ASSERT_EQ(dest_.OpenChild("Sub", false, sub), plat::kOk);
  EXPECT_EQ(sub.SetAttributes(plat::kAttrReadOnly | plat::kAttrDirectory), plat::kOk);
  EXPECT_EQ(ModeOf("dest/Sub"), 0755u);
  EXPECT_EQ(sub.SetAttributes(0), plat::kOk);
  EXPECT_EQ(ModeOf("dest/Sub"), 0755u);
  Chmod("dest/Sub", 0555);
  EXPECT_EQ(sub.SetAttributes(0), plat::kOk);
  EXPECT_EQ(ModeOf("dest/Sub"), 0755u);
  Chmod("dest/Sub", 0777);
  EXPECT_EQ(plat::SetAttributes(Win("dest/Sub"), plat::kAttrReadOnly), plat::kOk);
  EXPECT_EQ(ModeOf("dest/Sub"), 0755u);

  plat::File file;
  plat::MadeFile made;
  ASSERT_EQ(sub.CreateNew("f.txt", file, made), plat::kOk);
  Chmod("dest/Sub/f.txt", 0666);
  EXPECT_EQ(file.SetAttributes(plat::kAttrReadOnly), plat::kOk);
  EXPECT_EQ(ModeOf("dest/Sub/f.txt"), 0444u);
  EXPECT_EQ(file.SetAttributes(plat::kAttrArchive), plat::kOk);
  EXPECT_EQ(ModeOf("dest/Sub/f.txt"), 0644u);
}

// Every operation asks the fault hook first, with the path it stands for; a refusal touches
// nothing.
TEST_F(OpenFolderTest, EachOperationAsksTheFaultHookWithItsPath) {
  struct Refuse : plat::FaultHook {
    std::vector<std::pair<plat::Operation, std::string>> seen;
    plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
      seen.emplace_back(operation, std::string(path));
      return 1117;
    }
  } refuse;
  plat::File file;
  plat::MadeFile made;
  plat::Folder child;
  plat::FaultHook* const previous = plat::SetFaultHook(&refuse);
  EXPECT_EQ(dest_.OpenChild("new", true, child), 1117u);
  EXPECT_EQ(dest_.CreateNew("a.txt", file, made), 1117u);
  EXPECT_EQ(dest_.CreateReplacement("b.txt", file, made), 1117u);
  EXPECT_EQ(dest_.SetAttributes(plat::kAttrReadOnly), 1117u);
  EXPECT_EQ(child.Open(Win("dest/Sub")), 1117u);
  plat::SetFaultHook(previous);
  const std::vector<std::pair<plat::Operation, std::string>> expected = {
      {plat::Operation::OpenFolder, Win("dest\\new")},
      {plat::Operation::Open, Win("dest\\a.txt")},
      {plat::Operation::Open, Win("dest\\b.txt")},
      {plat::Operation::SetAttributes, Win("dest")},
      {plat::Operation::OpenFolder, Win("dest/Sub")},
  };
  EXPECT_EQ(refuse.seen, expected);
  EXPECT_EQ(Names("dest"), std::vector<std::string>{"Sub"});
}

}  // namespace
