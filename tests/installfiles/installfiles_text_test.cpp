#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fileservices/Errors.h"
#include "installfiles/InstallFiles.h"
#include "tests/fileservices/FileTestHelpers.h"
#include "tests/support/TempDir.h"

namespace installfiles {
namespace {

using fileservices_test::ScopedHook;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

std::vector<std::string> ReadLines(const std::string& path) {
  TextFileReader reader(path);
  std::vector<std::string> lines;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  return lines;
}

plat::ErrorCode CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const plat::EInOutError& e) {
    return e.Code();
  }
  return plat::kOk;
}

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

class TextLines : public testing::TestWithParam<LinesCase> {};

TEST_P(TextLines, ReadAsTheLineRulesSay) {
  TempDir dir;
  WriteAll(dir / "text", GetParam().bytes);
  EXPECT_EQ(ReadLines((dir / "text").string()), GetParam().lines);
}

const std::string kLong(10000, 'x');
// A CR as the last byte of the reader's first 4096-byte block, its LF the first of the next.
const std::string kStraddle(4095, 'y');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextLines,
    testing::Values(LinesCase{"CrLf",
                              "1000\r\nData\\Maps\\a.dat\r\nb.dat\r\n",
                              {"1000", "Data\\Maps\\a.dat", "b.dat"}},
                    LinesCase{"LfOnlyIsOneLine", "1000\nA.dat\nB.dat\n", {"1000\nA.dat\nB.dat\n"}},
                    LinesCase{"LastLineWithoutEnd", "1000\r\nlast", {"1000", "last"}},
                    LinesCase{"EmptyLastLine", "1000\r\n\r\n", {"1000", ""}},
                    LinesCase{"OnlyALineEnd", "\r\n", {""}}, LinesCase{"Empty", "", {}},
                    LinesCase{"CtrlZEndsTheText",
                              "1000\r\na.d\x1A"
                              "at\r\nb.dat\r\n",
                              {"1000", "a.d"}},
                    LinesCase{"CtrlZAfterLineEnd", "1000\r\n\x1A\r\nb.dat\r\n", {"1000"}},
                    LinesCase{"CtrlZFirst",
                              "\x1A"
                              "1000\r\n",
                              {}},
                    LinesCase{"LoneCrEndsALine", "a\rb\r\r\nc", {"a", "b", "", "c"}},
                    LinesCase{"LfBeforeCrLfStays", "a\n\r\nb", {"a\n", "b"}},
                    LinesCase{"BlanksAndCp1252Kept",
                              "  Gr\xFC\xDF"
                              "e \t\r\n",
                              {"  Gr\xFC\xDF"
                               "e \t"}},
                    LinesCase{"LongLine", kLong + "\r\n" + kLong, {kLong, kLong}},
                    LinesCase{"CrLfAcrossBlocks", kStraddle + "\r\nz", {kStraddle, "z"}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

TEST(TextFileReader, ReadingPastTheEndGivesEmptyLines) {
  TempDir dir;
  WriteAll(dir / "text", "only\r\n");
  TextFileReader reader((dir / "text").string());
  EXPECT_EQ(reader.ReadLine(), "only");
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_TRUE(reader.Eof());
}

TEST(TextFileReader, OpenAndReadFailuresRaiseTheirCode) {
  TempDir dir;
  EXPECT_EQ(CodeOf([&] { TextFileReader reader((dir / "missing.qor").string()); }),
            plat::kFileNotFound);

  WriteAll(dir / "text", "a\r\n");
  plat::FailNth failure(plat::Operation::Read, 1, plat::kAccessDenied);
  ScopedHook hooked(failure);
  TextFileReader reader((dir / "text").string());
  EXPECT_EQ(CodeOf([&] { reader.Eof(); }), plat::kAccessDenied);
}

TEST(TextFileWriter, WritesCrLfLinesOverAnOldFile) {
  TempDir dir;
  WriteAll(dir / "vt2qor.ini", "old content that is longer than the new one\r\n");
  TextFileWriter writer((dir / "vt2qor.ini").string());
  writer.WriteLine("\\tmp\\Games\\VT2");
  writer.WriteLine("Data\\Maps\\a.dat");
  writer.WriteLine("");
  writer.Close();
  const std::vector<std::uint8_t> bytes = ReadAll(dir / "vt2qor.ini");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "\\tmp\\Games\\VT2\r\nData\\Maps\\a.dat\r\n\r\n");
  EXPECT_EQ(ReadLines((dir / "vt2qor.ini").string()),
            (std::vector<std::string>{"\\tmp\\Games\\VT2", "Data\\Maps\\a.dat", ""}));
}

TEST(TextFileWriter, EachLineIsInTheFileWhenTheProcessDiesRightAfter) {
  TempDir dir;
  const std::string path = (dir / "vt2qor.ini").string();
  EXPECT_EXIT(
      {
        TextFileWriter writer(path);
        writer.WriteLine("GameDir");
        writer.WriteLine("a.dat");
        std::_Exit(0);  // no destructor, no close
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"GameDir", "a.dat"}));
}

TEST(TextFileWriter, FailuresRaiseTheirCode) {
  TempDir dir;
  WriteAll(dir / "ro.ini", "x");
  std::filesystem::permissions(dir / "ro.ini",
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(CodeOf([&] { TextFileWriter writer((dir / "ro.ini").string()); }), plat::kAccessDenied);

  const struct {
    plat::Operation operation;
    plat::ErrorCode code;
  } failures[] = {{plat::Operation::Write, plat::kDiskFull}, {plat::Operation::Flush, 29}};
  for (const auto& f : failures) {
    TextFileWriter writer((dir / "record.ini").string());
    plat::FailNth failure(f.operation, 1, f.code);
    ScopedHook hooked(failure);
    EXPECT_EQ(CodeOf([&] { writer.WriteLine("a.dat"); }), f.code);
  }
}

TEST(InstallFilePaths, BackupTreeMirrorsTheGameFolder) {
  EXPECT_EQ(BackupFolderPath("C:\\Games\\VT2"), "C:\\Games\\VT2\\qorbackup");
  EXPECT_EQ(BackupFilePath("C:\\Games\\VT2", "Data\\Maps\\a.dat"),
            "C:\\Games\\VT2\\qorbackup\\Data\\Maps\\a.dat");
  EXPECT_EQ(JoinPath("\\opt\\qor", RecordName), "\\opt\\qor\\vt2qor.ini");
}

}  // namespace
}  // namespace installfiles
