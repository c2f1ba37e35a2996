// The checks that come before an installation: each failure's message, their precedence, the
// space figures, and a space line that is not a number. A failed check changes nothing.
#include <cctype>
#include <string>
#include <vector>

#include "tests/app/install_Kit.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;

const char* const kMessages[] = {
    "",
    "Bitte w\xE4hle die vt2.exe aus deinem VT2-Verzeichnis aus.",
    "VT2 Qorvane ben\xF6tigt Version 1.05 von Veltragon 2.\n\r"
    "Die angegebene vt2.exe stammt aus einer anderen Version.",
    "vt2qor.zip konnte nicht gefunden werden! Installation abgebrochen!",
    "Nicht gen\xFCgend freier Speicherplatz auf dem Ziellaufwerk!",
    "Die Datei files.qor, die die zur Installation ben\xF6tigten Informationen enth\xE4lt, konnte "
    "nicht gefunden werden.\n\rInstallation abgebrochen!",
};

struct CheckCase {
  const char* what;
  bool manifest;
  const char* spaceLine;
  std::uint64_t free;
  bool queryFails;
  bool archive;
  bool release;
  const char* selectedName;
  int message;  // 0: every check passes
};

const CheckCase kCases[] = {
    {"all pass", true, "1000", 5000, false, true, true, "vt2.exe", 0},
    {"free equals required", true, "1000", 1000, false, true, true, "vt2.exe", 0},
    {"required in exponent form, rounded", true, "10005e-1", 1000, false, true, true, "vt2.exe", 0},
    {"everything missing: manifest wins", false, "", 0, false, false, false, "vt2.exe", 5},
    {"manifest missing, name wrong", false, "", 0, false, true, true, "setup.exe", 5},
    {"too little space wins over archive and release", true, "1000", 999, false, false, false,
     "vt2.exe", 4},
    {"failed query fails a requirement of 0", true, "0", 0, true, true, true, "vt2.exe", 4},
    {"failed query passes a negative requirement", true, "-5", 0, true, true, true, "vt2.exe", 0},
    {"archive missing wins over release", true, "1000", 5000, false, false, false, "vt2.exe", 3},
    {"wrong release alone", true, "1000", 5000, false, true, false, "vt2.exe", 2},
    {"wrongly named selection", true, "1000", 5000, false, true, true, "setup.exe", 1},
    {"wrongly named selection, archive missing", true, "1000", 5000, false, false, true,
     "setup.exe", 3},
    {"upper-case VT2.EXE is the game", true, "1000", 5000, false, true, true, "VT2.EXE", 0},
    {"a figure over 4 GiB, as much free", true, "5368709120", 5368709120, false, true, true,
     "vt2.exe", 0},
    {"a figure over 4 GiB, a byte short", true, "5368709120", 5368709119, false, true, true,
     "vt2.exe", 4},
};

class InstallChecks : public InstallTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(InstallChecks, ShowOneMessageByPrecedenceOrStartTheRun) {
  const CheckCase& c = GetParam();
  PutGameFile("Data\\a.dat", "original");
  if (c.manifest) WriteManifest(Manifest(c.spaceLine, {"Data\\a.dat"}));
  if (c.archive) WriteArchive({testing_support::StoredMember("Data/a.dat", "add-on")});
  if (!c.release) fs::resize_file(gameDir() / "vt2.exe", 1000);
  FakeSpace::free = c.free;
  FakeSpace::fails = c.queryFails;
  const Tree before = Snapshot(temp_.path());

  StartInstall(c.selectedName);

  if (c.message == 0) {
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(form().Memo2.Visible);
    EXPECT_FALSE(form().Memo1.Visible);
    EXPECT_FALSE(form().Button7.Enabled || form().Button8.Enabled || form().Button9.Enabled);
    EXPECT_TRUE(form().Button10.Visible);
    EXPECT_EQ(ReadAll(gameDir() / "Data" / "a.dat"), Bytes("add-on"));
    return;
  }
  const std::vector<ui::BoxRecord> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::Message);
  EXPECT_EQ(boxes[0].title, form().ApplicationTitle);
  EXPECT_EQ(boxes[0].text, kMessages[c.message]);
  // The folder screen stays, and nothing on disk has changed.
  EXPECT_TRUE(form().Memo1.Visible);
  EXPECT_FALSE(form().Memo2.Visible);
  EXPECT_TRUE(form().Button8.Enabled && form().Button9.Enabled);
  EXPECT_EQ(Snapshot(temp_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallChecks, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p != 0; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
});

using InstallSpaceQuery = InstallTest;

// With no game folder there is no file system to ask: the selection's own message tells.
TEST_F(InstallSpaceQuery, AnEmptyGameFolderNeverReachesTheQuery) {
  WriteManifest(Manifest("1000", {}));
  WriteArchive({});
  ASSERT_TRUE(backend_.ClickControl(form(), form().Button1));
  backend_.AnswerOpenDialog(WindowsForm(gameDir()) + "\\vt2.exe");
  ASSERT_TRUE(backend_.ClickControl(form(), form().Button7));
  // A name of 8 characters or fewer leaves the game folder empty, and "Installation beginnen"
  // enabled by the choice before.
  backend_.AnswerOpenDialog("\\vt2.exe");
  ASSERT_TRUE(backend_.ClickControl(form(), form().Button7));
  ASSERT_TRUE(form().GameDir.empty());
  Boxes();
  FakeSpace::calls = 0;

  ASSERT_TRUE(backend_.ClickControl(form(), form().Button8));

  EXPECT_EQ(FakeSpace::calls, 0);
  const std::vector<ui::BoxRecord> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kMessages[1]);
}

// The space asked for is that of the file system holding the game folder; a folder that does
// not exist (a wrongly named selection cuts the name elsewhere) is held by its nearest existing
// parent, as a drive holds a folder not yet made.
TEST_F(InstallSpaceQuery, AsksForTheFileSystemHoldingTheGameFolder) {
  WriteManifest(Manifest("1000", {}));
  WriteArchive({});
  for (const char* selected : {"vt2.exe", "setup.exe"}) {
    SCOPED_TRACE(selected);
    FakeSpace::lastRoot.clear();
    StartInstall(selected);
    EXPECT_EQ(FakeSpace::lastRoot, WindowsForm(gameDir()));
    Boxes();
    if (form().Button10.Visible) {
      ClickOk();
      Uninstall();
    } else {
      ASSERT_TRUE(backend_.ClickControl(form(), form().Button9));
    }
  }
}

// The space line is read as a number; anything else ends the checks in the error box.
TEST_F(InstallSpaceQuery, AFirstLineThatIsNotANumberShowsTheConversionError) {
  const struct {
    const char* manifest;
    const char* shown;
  } cases[] = {
      {"viel\r\nData\\a.dat\r\n",
       "'viel' ist kein g\xFCltiger Flie\xDF"
       "kommawert."},
      // LF alone does not end a line: the whole text is the first line.
      {"1000\nData\\a.dat\n",
       "'1000\nData\\a.dat\n' ist kein g\xFCltiger Flie\xDF"
       "kommawert."},
  };
  PutGameFile("Data\\a.dat", "original");
  WriteArchive({testing_support::StoredMember("Data/a.dat", "add-on")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    WriteManifest(c.manifest);
    const Tree withManifest = Snapshot(temp_.path());
    StartInstall();
    const std::vector<ui::BoxRecord> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ui::BoxKind::Error);
    EXPECT_EQ(boxes[0].text, c.shown);
    EXPECT_EQ(Snapshot(temp_.path()), withManifest);
    EXPECT_TRUE(form().Memo1.Visible);
    ASSERT_TRUE(backend_.ClickControl(form(), form().Button9));
  }
}

}  // namespace
}  // namespace install_test
