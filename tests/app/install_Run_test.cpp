// The installation run end to end on real folders: backups, the install record, every method
// of the engine, the progress log, and an uninstallation that gives the game folder back.
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/app/install_Kit.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using testing_support::StoredMember;

std::uint32_t Crc32Of(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// A member of a legacy archive under a name of the kit's.
ZipMember LegacyMember(const char* archive, std::size_t index, std::string name) {
  ZipMember member = MembersOf(testing_support::FixturesDir() / "legacy" / archive).at(index);
  member.name = std::move(name);
  return member;
}

using InstallRun = InstallTest;

TEST_F(InstallRun, InstallsEveryMethodKeepsOriginalsAndUninstallRestoresTheGameFolder) {
  PutGameFile("Data/Maps/a.dat", "original map");
  PutGameFile("Data/sound.dat", "original sound", /*readOnly=*/true);
  PutGameFile("CONFIG/GAME.CFG", "original config");  // the manifest spells it otherwise
  PutGameFile("save/slot1.sav", "not the add-on's");
  const std::vector<ZipMember> legacy = {
      LegacyMember("SHRUNK.ZIP", 0, "Docs/Legacy/TEST1.XML"),
      LegacyMember("imploding-4Kdict-2trees.zip", 0, "Docs/HEADER.TXT"),
      LegacyMember("imploding-8Kdict-3trees.zip", 0, "Docs/LICENSE.TXT"),
  };
  std::vector<ZipMember> members = {
      DeflatedMember("Data/Maps/a.dat", std::string(5000, 'm') + "add-on map"),
      StoredMember("Data/sound.dat", "add-on sound"),
      DeflatedMember("Config/Game.cfg", "add-on config"),
      DeflatedMember("Data/Maps/new.dat", "a new map"),
  };
  members.insert(members.end(), legacy.begin(), legacy.end());
  WriteArchive(members);
  const std::vector<std::string> lines = {
      "Data\\Maps\\a.dat",       "Data\\sound.dat",  "Config\\Game.cfg", "Data\\Maps\\new.dat",
      "Docs\\Legacy\\TEST1.XML", "Docs\\HEADER.TXT", "Docs\\LICENSE.TXT"};
  WriteManifest(Manifest("1000", lines));
  const Tree before = Snapshot(gameDir());

  StartInstall();

  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadAll(gameDir() / "Data/Maps/a.dat"), Bytes(std::string(5000, 'm') + "add-on map"));
  EXPECT_EQ(ReadAll(gameDir() / "Data/sound.dat"), Bytes("add-on sound"));
  EXPECT_EQ(ReadAll(gameDir() / "CONFIG/Game.cfg"), Bytes("add-on config"));
  EXPECT_EQ(ReadAll(gameDir() / "Data/Maps/new.dat"), Bytes("a new map"));
  for (const ZipMember& member : legacy) {
    SCOPED_TRACE(member.name);
    const std::vector<std::uint8_t> written = ReadAll(gameDir() / member.name);
    EXPECT_EQ(written.size(), *member.size);
    EXPECT_EQ(Crc32Of(written), *member.crc);
  }
  const Tree backups = Backups();
  const Tree expectedBackups = {
      {"Data/Maps/a.dat", {Bytes("original map"), false}},
      {"Data/sound.dat", {Bytes("original sound"), true}},
      // Kept under the name it has on the disk, not the line's spelling.
      {"Config/GAME.CFG", {Bytes("original config"), false}},
  };
  EXPECT_EQ(backups, expectedBackups);
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{WindowsForm(gameDir()), "Data\\Maps\\a.dat",
                                                     "Data\\sound.dat", "Config\\Game.cfg"}));
  EXPECT_EQ(LogSlot(0), "Beginne Installation...");
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(LogSlot(static_cast<int>(i + 1)), "Entpacke " + lines[i] + "...");
  EXPECT_EQ(LogSlot(static_cast<int>(lines.size() + 1)), "Installation beendet.");
  EXPECT_GT(backend_.PumpCount(), 0) << "the engine keeps the window's messages flowing";

  ClickOk();
  EXPECT_FALSE(form().Button1.Enabled);
  EXPECT_TRUE(form().Button2.Enabled && form().Button3.Enabled);

  Uninstall();
  // Every original back under its own name (letter case included), with its bytes and its
  // read-only attribute.
  EXPECT_EQ(Snapshot(gameDir()), before);
  EXPECT_FALSE(fs::exists(backupDir()));
  EXPECT_FALSE(fs::exists(recordFile()));
}

TEST_F(InstallRun, ManifestTextRulesDecideWhichLinesAreFiles) {
  const struct {
    const char* what;
    const char* manifest;
    std::vector<std::string> installed;
    std::vector<std::string> notInstalled;
  } cases[] = {
      {"only the number line", "1000\r\n", {}, {"a.dat", "b.dat"}},
      {"no line end after the last line", "1000\r\na.dat\r\nb.dat", {"a.dat", "b.dat"}, {}},
      {"0x1A ends the text",
       "1000\r\na.dat\r\n\x1A"
       "b.dat\r\n",
       {"a.dat"},
       {"b.dat"}},
  };
  WriteArchive({StoredMember("a.dat", "A"), StoredMember("b.dat", "B")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"a.dat", "b.dat"}) fs::remove(gameDir() / name);
    WriteManifest(c.manifest);

    StartInstall();

    EXPECT_TRUE(Boxes().empty());
    for (const std::string& name : c.installed) EXPECT_TRUE(fs::exists(gameDir() / name)) << name;
    for (const std::string& name : c.notInstalled)
      EXPECT_FALSE(fs::exists(gameDir() / name)) << name;
    EXPECT_EQ(RecordLines(), std::vector<std::string>{WindowsForm(gameDir())});
    EXPECT_EQ(LogSlot(static_cast<int>(c.installed.size()) + 1), "Installation beendet.");
    ClickOk();
    Uninstall();
  }
}

// A folder whose name begins with a dot counts as hidden here, so the backup tree's test for it
// misses it after it was made; the second file under it must still find its way in.
TEST_F(InstallRun, BacksUpSeveralFilesUnderADotFolder) {
  PutGameFile(".cfg/a.ini", "original a");
  PutGameFile(".cfg/b.ini", "original b");
  WriteManifest(Manifest("1000", {".cfg\\a.ini", ".cfg\\b.ini"}));
  WriteArchive({StoredMember(".cfg/a.ini", "A"), StoredMember(".cfg/b.ini", "B")});
  const Tree before = Snapshot(gameDir());

  StartInstall();

  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Backups(), (Tree{{".cfg/a.ini", {Bytes("original a"), false}},
                             {".cfg/b.ini", {Bytes("original b"), false}}}));
  EXPECT_EQ(LogSlot(3), "Installation beendet.");
  ClickOk();
  Uninstall();
  EXPECT_EQ(Snapshot(gameDir()), before);
}

// The log starts with slots 0 to 1103; the run adds slots past them, and its last is the closing
// line. More lines than one backup batch
// holds: originals in the first batch and the last, folders made in one batch and used in the
// next, and a line repeated in its own batch and in a later one, whose original is kept once.
TEST_F(InstallRun, HandlesEveryLineWhenTheLogRunsOutOfSlotsAndBatchesFollowEachOther) {
  constexpr int kFiles = 2100;
  std::vector<ZipMember> members;
  std::vector<std::string> lines;
  for (int i = 0; i < kFiles; ++i) {
    lines.push_back("Set" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".dat");
    members.push_back(StoredMember(
        "Set" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dat", lines.back()));
  }
  const std::string first = lines.front();
  std::vector<std::string> manifest = lines;
  manifest.insert(manifest.begin() + 1, first);
  manifest.push_back("SET0\\F0.DAT");
  WriteArchive(members);
  WriteManifest(Manifest("1000", manifest));
  PutGameFile("Set0/f0.dat", "original first");
  PutGameFile("Set1/f1.dat", "original second", /*readOnly=*/true);
  PutGameFile("Set4/f2097.dat", "original last");
  const Tree before = Snapshot(gameDir());

  StartInstall();

  EXPECT_TRUE(Boxes().empty());
  const int slots = static_cast<int>(manifest.size()) + 2;  // the start, each line, the end
  ASSERT_EQ(form().Memo2.Lines.Count(), slots);
  EXPECT_EQ(LogSlot(app::kLogSlots - 1), "Entpacke " + manifest[app::kLogSlots - 2] + "...");
  EXPECT_EQ(LogSlot(slots - 2), "Entpacke " + manifest.back() + "...");
  EXPECT_EQ(LogSlot(slots - 1), "Installation beendet.");
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "Set" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dat";
    ASSERT_EQ(ReadAll(gameDir() / name), Bytes(lines[i])) << name;
  }
  EXPECT_EQ(Backups(), (Tree{{"Set0/f0.dat", {Bytes("original first"), false}},
                             {"Set1/f1.dat", {Bytes("original second"), true}},
                             {"Set4/f2097.dat", {Bytes("original last"), false}}}));
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{WindowsForm(gameDir()), "Set0\\f0.dat",
                                                     "Set1\\f1.dat", "Set4\\f2097.dat"}));
  EXPECT_TRUE(form().Button10.Visible);

  ClickOk();
  Uninstall();
  EXPECT_EQ(Snapshot(gameDir()), before);
}

}  // namespace
}  // namespace install_test
