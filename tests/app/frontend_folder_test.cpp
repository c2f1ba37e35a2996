// Choosing the game folder through the file-open dialog, and the release check of vt2.exe.
#include <gtest/gtest.h>

#include <optional>

#include "tests/app/frontend_fixture.h"

namespace frontend_test {
namespace {

class FrontendFolder : public FrontendTest {
 protected:
  void SetUp() override {
    Start();
    Click(form->Button1);
  }
  // Runs the dialog with a scripted answer (nullopt: cancelled).
  void Choose(std::optional<std::string> answer) {
    backend.AnswerOpenDialog(std::move(answer));
    Click(form->Button7);
  }
};

TEST_F(FrontendFolder, SelectionCutsEightCharactersOffTheChosenName) {
  const struct {
    std::optional<std::string> answer;
    const char* gameDir;
    bool startEnabled;
  } cases[] = {
      {"C:\\Games\\VT2\\vt2.exe", "C:\\Games\\VT2", true},
      {"C:\\Games\\VT2\\VT2.EXE", "C:\\Games\\VT2", true},
      {"C:\\Games\\VT2\\setup.exe", "C:\\Games\\VT2\\s", true},  // cut without a test
      {"X\\vt2.exe", "X", true},
      {"\\vt2.exe", "", false},  // eight characters or fewer leave no folder
      {"vt2.exe", "", false},
      {std::nullopt, "", false},  // cancelled with no earlier choice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(cancel)"));
    Click(form->Button9);
    form->init();  // as after a run: no earlier choice
    Click(form->Button1);
    Choose(c.answer);
    EXPECT_EQ(form->GameDir, c.gameDir);
    EXPECT_EQ(form->Label1.Caption, std::string("Installationsverzeichnis: ") + c.gameDir);
    EXPECT_EQ(form->Button8.Enabled, c.startEnabled);
  }
  EXPECT_EQ(backend.LastDialogFilter(), "Veltragon 2 (vt2.exe)|vt2.exe");
  EXPECT_TRUE(backend.LastDialogHideReadOnly());
}

TEST_F(FrontendFolder, CancelKeepsEarlierChoiceAndShortNameNeverDisablesStart) {
  Choose("C:\\Games\\VT2\\vt2.exe");
  Choose(std::nullopt);
  EXPECT_EQ(form->GameDir, "C:\\Games\\VT2");
  EXPECT_TRUE(form->Button8.Enabled);

  Choose("a.exe");
  EXPECT_EQ(form->GameDir, "");
  EXPECT_EQ(form->Label1.Caption, "Installationsverzeichnis: ");
  EXPECT_TRUE(form->Button8.Enabled);
  // Starting now must not look for a drive in an empty folder name.
  form->CheckGameRelease();
  EXPECT_EQ(form->ErrorState, 1);
}

TEST_F(FrontendFolder, ReleaseCheckBySizeAndMarker) {
  std::vector<std::uint8_t> otherMarker = kMarker;
  otherMarker.back() = 0x66;
  const struct {
    const char* label;
    std::optional<std::size_t> size;  // nullopt: no executable
    std::vector<std::uint8_t> marker;
    bool readOnly;
    int state;
  } cases[] = {
      {"release 1.05", kReleaseSize, kMarker, false, 0},
      {"release 1.05, write-protected", kReleaseSize, kMarker, true, 0},
      {"other marker", kReleaseSize, otherMarker, false, 2},
      {"one byte longer", kReleaseSize + 1, kMarker, false, 2},
      {"one byte shorter", kReleaseSize - 1, kMarker, false, 2},
      {"missing", std::nullopt, kMarker, false, 2},
  };
  const std::filesystem::path exe = GameFile("vt2.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A write-protected file goes once it may be written again (Windows removes no other).
    std::error_code ignored;
    std::filesystem::permissions(exe, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove(exe);
    if (c.size) WriteExecutable(exe, *c.size, c.marker);
    if (c.readOnly)
      std::filesystem::permissions(exe, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove);
    Choose(game.str() + "\\vt2.exe");
    form->CheckGameRelease();
    EXPECT_EQ(form->ErrorState, c.state);
    if (c.size) {
      EXPECT_EQ(testing_support::ReadAll(exe).size(), *c.size);  // left as it was
    }
  }
}

TEST_F(FrontendFolder, WronglyNamedSelectionIsReportedAsSuch) {
  // A release 1.05 executable sits in the folder of the wrongly named file's cut name.
  std::filesystem::create_directory(GameFile("s"));
  WriteExecutable(GameFile("s/VT2.EXE"), kReleaseSize);
  Choose(game.str() + "\\setup.exe");
  ASSERT_EQ(form->GameDir, game.str() + "\\s");
  form->CheckGameRelease();
  EXPECT_EQ(form->ErrorState, 1);

  // Names are matched in any case, on disk and in the selection.
  Choose(game.str() + "\\s\\Vt2.Exe");
  form->CheckGameRelease();
  EXPECT_EQ(form->ErrorState, 0);
}

}  // namespace
}  // namespace frontend_test
