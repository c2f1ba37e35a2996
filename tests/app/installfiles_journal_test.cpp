// The run journal's lines, the installer folder's id, and the one reading of a manifest or
// record line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RunJournal.h"
#include "fileservices/Errors.h"
#include "installfiles/InstallFiles.h"
#include "tests/support/TempDir.h"

namespace app {

using installfiles::FileKey;
using installfiles::LineUse;
using installfiles::TextFileReader;
using installfiles::UseOfLine;

namespace {

using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

std::string TextOf(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = ReadAll(file);
  return std::string(bytes.begin(), bytes.end());
}

TEST(JournalLines, CarryTheirKindTextAndHash) {
  // FNV-1a of "M Data\a.dat", worked out apart from the code (offset basis 2166136261,
  // prime 16777619).
  EXPECT_EQ(JournalLine({JournalKind::Moved, "Data\\a.dat"}), "M Data\\a.dat 6255FF88");
  const JournalEntry entries[] = {{JournalKind::Installer, "00112233445566778899AABBCCDDEEFF"},
                                  {JournalKind::Folder, "Docs\\Extra"},
                                  {JournalKind::Kept,
                                   "Data\\Gr\xFC\xDF"
                                   "e n.dat"},
                                  {JournalKind::New, "a b c"}};
  for (const JournalEntry& entry : entries) {
    JournalEntry parsed{};
    EXPECT_TRUE(ParseJournalLine(JournalLine(entry), parsed)) << JournalLine(entry);
    EXPECT_EQ(parsed, entry);
  }
}

TEST(JournalLines, ADamagedLineIsRefused) {
  const std::string good = JournalLine({JournalKind::Moved, "Data\\a.dat"});
  const std::string damaged[] = {
      good.substr(0, good.size() - 1),       // cut short
      "M Data\\b.dat" + good.substr(12),     // text changed
      "N" + good.substr(1),                  // kind changed
      "X Data\\a.dat " + good.substr(13),    // no such kind
      "MData\\a.dat " + good.substr(13),     // no blank after the kind
      good.substr(0, 12) + good.substr(13),  // no blank before the hash
      good.substr(0, 13) + "8b8b7b49",       // hash in lower case
      "",
  };
  for (const std::string& line : damaged) {
    JournalEntry entry{};
    EXPECT_FALSE(ParseJournalLine(line, entry)) << line;
  }
}

TEST(JournalFile, ReadsIntentsAfterTheHeadAndTellsACutLineFromADamagedOne) {
  TempDir dir;
  const std::string path = (dir / "vt2qor.jnl").string();
  const std::string id = "00112233445566778899AABBCCDDEEFF";
  const std::string installer = "C:\\Spiele\\Kit";
  EXPECT_FALSE(ReadJournal(path).present);
  const std::vector<JournalEntry> head = JournalHead(id, installer, /*backupFolderFound=*/true);
  {
    JournalWriter writer(path, installfiles::TextFileWriter::Mode::New, head);
    writer.Add({JournalKind::Folder, "Docs"});
    writer.Add({JournalKind::New, "Docs\\a.txt"});
    EXPECT_EQ(TextOf(path), JournalLine({JournalKind::Installer, id}) + "\r\n" +
                                JournalLine({JournalKind::InstallerFolder, installer}) + "\r\n" +
                                JournalLine({JournalKind::BackupFolderFound, ""}) + "\r\n")
        << "intents reach the file only when committed";
    writer.Commit();
    writer.Add({JournalKind::Moved, "b.dat"});
    writer.Commit();
    writer.Close();
  }
  EXPECT_THROW(JournalWriter(path, installfiles::TextFileWriter::Mode::New, head),
               plat::EInOutError)
      << "never made over";

  const std::string written = TextOf(path);
  const std::vector<JournalEntry> all = {{JournalKind::Folder, "Docs"},
                                         {JournalKind::New, "Docs\\a.txt"},
                                         {JournalKind::Moved, "b.dat"}};
  const struct {
    const char* what;
    std::string text;
    std::string id;
    std::vector<JournalEntry> entries;
    bool damaged;
  } cases[] = {
      {"whole", written, id, all, false},
      {"last line without its line end",
       written.substr(0, written.size() - 2),
       id,
       {all[0], all[1]},
       false},
      {"last line cut short", written.substr(0, written.size() - 7), id, {all[0], all[1]}, false},
      {"a damaged line among others",
       [&] {
         std::string text = written;
         text[text.find("Docs\\a")] = 'X';
         return text;
       }(),
       id,
       {all[0], all[2]},
       true},
      {"first line damaged",
       [&] {
         std::string text = written;
         text[3] = 'X';
         return text;
       }(),
       "", all, true},
      {"first line cut short", written.substr(0, 20), "", {}, false},
      {"empty", "", "", {}, false},
      {"no installer line first",
       JournalLine({JournalKind::New, "a.dat"}) + "\r\n",
       "",
       {{JournalKind::New, "a.dat"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.text);
    const JournalContents contents = ReadJournal(path);
    EXPECT_TRUE(contents.present);
    EXPECT_EQ(contents.installerId, c.id);
    EXPECT_EQ(contents.entries, c.entries);
    EXPECT_EQ(contents.damaged, c.damaged);
    EXPECT_FALSE(contents.ended);
  }
  WriteAll(path, written);
  const JournalContents whole = ReadJournal(path);
  EXPECT_EQ(whole.installerFolder, installer);
  EXPECT_TRUE(whole.backupFolderFound);
}

// The marks of a run's progress: an installation that ended, an uninstallation that began,
// appended after a last line that a crash cut short without making it look damaged.
TEST(JournalFile, MarksAreAppendedAfterTheLastWholeLine) {
  TempDir dir;
  const std::string path = (dir / "vt2qor.jnl").string();
  AppendToJournal(path, {JournalKind::UninstallBegun, ""});
  EXPECT_FALSE(ReadJournal(path).present) << "no journal, nothing appended";
  {
    JournalWriter writer(path, installfiles::TextFileWriter::Mode::New,
                         JournalHead("00FF", "C:\\Kit", false));
    writer.Add({JournalKind::New, "a.dat"});
    writer.Add({JournalKind::Ended, ""});
    writer.Commit();
  }
  JournalContents contents = ReadJournal(path);
  EXPECT_TRUE(contents.ended);
  EXPECT_FALSE(contents.uninstallBegun);
  EXPECT_FALSE(contents.backupFolderFound);
  WriteAll(path, TextOf(path) + "N b.d");  // a line a crash cut short
  AppendToJournal(path, {JournalKind::UninstallBegun, ""});
  contents = ReadJournal(path);
  EXPECT_TRUE(contents.uninstallBegun);
  EXPECT_FALSE(contents.damaged);
  EXPECT_EQ(contents.entries, (std::vector<JournalEntry>{{JournalKind::New, "a.dat"}}));
}

TEST(InstallerId, IsMadeOnceAndKept) {
  TempDir dir;
  const std::string folder = dir.str();
  EXPECT_EQ(ReadInstallerId(folder), "");
  const std::string id = EnsureInstallerId(folder);
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(TextOf(dir / "vt2qor.id"), id + "\r\n");
  EXPECT_EQ(EnsureInstallerId(folder), id);
  EXPECT_EQ(ReadInstallerId(folder), id);

  TempDir other;
  EXPECT_NE(EnsureInstallerId(other.str()), id);

  // An id cut short by a crash while it was made names no installer folder; a new one is made.
  for (const std::string& damaged : {id.substr(0, 31) + "\r\n", id, id + "X\r\n", std::string()}) {
    WriteAll(dir / "vt2qor.id", damaged);
    EXPECT_EQ(ReadInstallerId(folder), "") << damaged;
    const std::string made = EnsureInstallerId(folder);
    EXPECT_EQ(made.size(), 32u);
    EXPECT_EQ(ReadInstallerId(folder), made);
  }
}

TEST(LineUse, OneReadingForEveryStep) {
  const struct {
    std::string line;
    LineUse use;
  } cases[] = {
      {"Data\\Maps\\a.dat", LineUse::File},
      {"Data/Maps/a.dat", LineUse::File},
      {"a b.dat", LineUse::File},
      {"Gr\xFC\xDF"
       "e.txt",
       LineUse::File},
      {".cfg\\a.ini", LineUse::File},
      {"qorbackup.txt", LineUse::File},
      {"Data\\qorbackup\\a.dat", LineUse::File},
      {"", LineUse::NoFile},
      {".", LineUse::NoFile},
      {".\\", LineUse::NoFile},
      {"*.dat", LineUse::Invalid},
      {"Data\\a?.dat", LineUse::Invalid},
      {std::string("\0a.dat", 6), LineUse::Invalid},
      {std::string("a.dat\0", 6), LineUse::Invalid},
      {"a\tb.dat", LineUse::Invalid},
      {"a<b.dat", LineUse::Invalid},
      {"a>b.dat", LineUse::Invalid},
      {"a\"b.dat", LineUse::Invalid},
      {"a|b.dat", LineUse::Invalid},
      {"a.dat:stream", LineUse::Invalid},
      {"C:\\a.dat", LineUse::Invalid},
      {"\\a.dat", LineUse::Invalid},
      {"/a.dat", LineUse::Invalid},
      {"..\\a.dat", LineUse::Invalid},
      {"Data\\..\\..\\a.dat", LineUse::Invalid},
      {"Data\\", LineUse::Invalid},
      {"Data/", LineUse::Invalid},
      {"qorbackup\\a.dat", LineUse::Invalid},
      {"QorBackup/a.dat", LineUse::Invalid},
      {".\\qorbackup\\a.dat", LineUse::Invalid},
      {"vt2qor.jnl", LineUse::Invalid},
      {"VT2QOR.JNL\\a", LineUse::Invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(UseOfLine(c.line), c.use) << c.line;
}

TEST(LineUse, LinesNamingOneFileShareAKey) {
  EXPECT_EQ(FileKey("Data\\Maps\\a.dat"), "DATA\\MAPS\\A.DAT");
  for (const char* same : {"data/maps/A.DAT", "Data\\\\Maps\\.\\a.dat", ".\\Data\\Maps\\a.dat"})
    EXPECT_EQ(FileKey(same), FileKey("Data\\Maps\\a.dat")) << same;
  EXPECT_EQ(FileKey("Gr\xFC\xDF"
                    "e.txt"),
            "GR\xDC\xDF"
            "E.TXT");
  EXPECT_NE(FileKey("a.dat"), FileKey("a.dat."));
}

TEST(TextFileReader, TellsWhetherALineEnded) {
  TempDir dir;
  WriteAll(dir / "text", "a\r\nb\rc");
  TextFileReader reader((dir / "text").string());
  const std::pair<std::string, bool> expected[] = {{"a", true}, {"b", true}, {"c", false}};
  for (const auto& [line, ended] : expected) {
    EXPECT_EQ(reader.ReadLine(), line);
    EXPECT_EQ(reader.LineEnded(), ended) << line;
  }
}

}  // namespace
}  // namespace app
