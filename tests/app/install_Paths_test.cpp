// Any user's folder: game folders named with spaces, code page 1252 letters, letters beyond code
// page 1252 (Polish, Cyrillic), in Windows also in the \\?\ form and on another drive, and paths
// too long for Windows. Each is installed and uninstalled with the game folder byte for byte as
// before, or refused before anything changes with a message that names the path's length.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>

#include <cwctype>
#endif

#include "platform/os/Os.h"
#include "tests/app/install_Kit.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using testing_support::StoredMember;
using testing_support::WriteAll;

fs::path Utf8Path(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A native path as the program names it: '\' between components, every character kept (an
// escape for one beyond code page 1252).
std::string PathText(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  std::string text(utf8.begin(), utf8.end());
  std::replace(text.begin(), text.end(), '/', '\\');
  return plat::Utf8ToPathText(text);
}

// A folder below base whose path text is exactly length characters long: components of
// 'x' up to 200 characters each, the last padded.
fs::path FolderOfLength(const fs::path& base, std::size_t length) {
  fs::path folder = base;
  while (plat::PathLength(PathText(folder)) + 1 < length) {
    const std::size_t room = length - plat::PathLength(PathText(folder)) - 1;
    // A component never of one character alone, so that the last one is never left too short.
    const std::size_t take = room > 200 ? (room - 200 < 2 ? 150 : 200) : room;
    folder /= std::string(take, 'x');
  }
  return folder;
}

#ifdef _WIN32
// A drive other than the one of the installer folder that can take a folder: Wine's C: or Z:,
// a second drive on Windows.
std::optional<fs::path> OtherDrive(const fs::path& installer) {
  const std::wstring own = installer.wstring().substr(0, 1);
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    if (std::towupper(own[0]) == letter) continue;
    // On Wine's Z: (the Linux root) the temporary folder rather than the root itself.
    fs::path root = std::wstring(1, letter) + L":\\";
    std::error_code error;
    if (fs::is_directory(root / "tmp", error)) root /= "tmp";
    const fs::path probe = root / ("vt2-path-test-" + std::to_string(_getpid()));
    if (fs::create_directories(probe, error) && !error) return probe;
  }
  return std::nullopt;
}
#endif

class InstallPaths : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    WriteManifest(Manifest("1000", {"Data\\karte.map", "neu.txt"}));
    WriteArchive({StoredMember("Data/karte.map", "add-on map"), StoredMember("neu.txt", "new")});
  }

  // A game folder there, with a release vt2.exe and the original of one add-on file.
  static void MakeGame(const fs::path& game) {
    fs::create_directories(game / "Data");
    MakeReleaseExecutable(game / "vt2.exe");
    WriteAll(game / "Data" / "karte.map", "original map");
  }

  // Chooses gameText\vt2.exe and starts the installation in a window opened afresh.
  void InstallFrom(const std::string& gameText) {
    RestartProgram();
    ASSERT_TRUE(backend_.ClickControl(form(), form().Button1));
    backend_.AnswerOpenDialog(gameText + "\\vt2.exe");
    ASSERT_TRUE(backend_.ClickControl(form(), form().Button7));
    backend_.TakeBoxes();  // the file-open dialog
    ASSERT_TRUE(backend_.ClickControl(form(), form().Button8));
  }
};

TEST_F(InstallPaths, EachFolderInstallsAndUninstallsWholeOrIsRefusedBeforeAnyChange) {
  struct Case {
    std::string what;
    fs::path game;         // the folder on the disk
    std::string gameText;  // as it is chosen
    std::string tooLong;   // the path the refusal names, when the installation is refused
  };
  std::vector<Case> cases;
  const fs::path base = temp_ / "games";
  const auto add = [&](std::string what, const fs::path& game, std::string tooLong = {}) {
    cases.push_back({std::move(what), game, PathText(game), std::move(tooLong)});
  };
  add("spaces", base / "Veltragon 2 Spiel");
  add("code page 1252 letters", base / Utf8Path("\xC3\x9C"
                                                "ber Gr\xC3\xB6\xC3\x9F"
                                                "e"));
  add("Polish letters", base / Utf8Path("\xC5\x81\xC3\xB3"
                                        "d\xC5\xBA"));
  add("Cyrillic letters", base / Utf8Path("\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B"));
  const fs::path long230 = FolderOfLength(base, 230);
  add("230 characters", long230, PathText(long230) + "\\qorbackup\\Data\\karte.map");
  const fs::path long262 = FolderOfLength(base, 262);
  add("262 characters", long262, PathText(long262) + "\\vt2.exe");
#ifdef _WIN32
  const fs::path prefixed = base / "prefixed";
  cases.push_back({"\\\\?\\ form", prefixed, "\\\\?\\" + PathText(prefixed), {}});
  const std::optional<fs::path> other = OtherDrive(installerDir());
  if (other) add("another drive", *other / "game");
#endif

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.gameText);
    if (!c.tooLong.empty()) {
      // Beyond MAX_PATH the C runtime under std::filesystem lists no folder on Windows: the
      // game is made and compared where its first folder below base has a short name, and
      // that folder carries its long name only while the program runs.
      const fs::path relative = c.game.lexically_relative(base);
      const fs::path longTop = base / *relative.begin();
      const fs::path shortTop = base / "k";
      const fs::path shortGame = shortTop / relative.lexically_relative(*relative.begin());
      MakeGame(shortGame);
      const Tree before = Snapshot(shortGame);
      fs::rename(shortTop, longTop);
      InstallFrom(c.gameText);
      fs::rename(longTop, shortTop);
      const std::vector<ui::BoxRecord> boxes = Boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].kind, ui::BoxKind::Message);
      const std::string length = std::to_string(plat::PathLength(c.tooLong)) + " Zeichen";
      EXPECT_NE(boxes[0].text.find(length), std::string::npos) << boxes[0].text;
      EXPECT_NE(boxes[0].text.find(c.tooLong), std::string::npos) << boxes[0].text;
      EXPECT_FALSE(form().Memo2.Visible);
      EXPECT_FALSE(fs::exists(recordFile()));
      EXPECT_EQ(Snapshot(shortGame), before);
      EXPECT_FALSE(fs::exists(shortGame / "qorbackup"));
      fs::remove_all(shortTop);
      continue;
    }
    MakeGame(c.game);
    const Tree before = Snapshot(c.game);
    InstallFrom(c.gameText);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(RecordLines().front(), c.gameText);
    EXPECT_EQ(ReadAll(c.game / "Data" / "karte.map"), Bytes("add-on map"));
    EXPECT_EQ(ReadAll(c.game / "neu.txt"), Bytes("new"));
    EXPECT_EQ(form().Memo2.Lines[3], "Installation beendet.");
    ClickOk();
    // A window opened afresh reads the game folder back from the record.
    RestartProgram();
    EXPECT_EQ(form().GameDir, c.gameText);
    Uninstall();
    EXPECT_EQ(Snapshot(c.game), before);
    EXPECT_FALSE(fs::exists(recordFile()));
  }
#ifdef _WIN32
  if (other) fs::remove_all(*other);
#endif
}

}  // namespace
}  // namespace install_test
