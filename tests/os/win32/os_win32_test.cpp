// The Win32 half of the OS layer, checked through the Windows API itself: open modes and sharing,
// read-only files, attributes and times as Windows keeps them, moves, folders, the first-match
// search, code page 1252 names at the wide-character boundary, drives, error codes, the fault
// hook, and folders held open by handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Windows.h"
#include "tests/support/TempDir.h"

namespace {

using Access = plat::File::Access;

// Each test gets a fresh scratch folder in dir_. The constructor records the process's current
// folder, and the destructor puts it back, so a test that changes folders through SetCurrentFolder
// or SetCurrentDirectoryW does not leave later tests in a changed folder.
class Win32Test : public ::testing::Test {
 public:
  Win32Test() : savedFolder_(std::filesystem::current_path()) {}
  // This body runs before the members are destroyed, so the process has already left the scratch
  // folder by the time dir_ is destroyed.
  ~Win32Test() override { std::filesystem::current_path(savedFolder_); }

  // A path inside the scratch folder, '\' between its components.
  std::string Win(const std::string& relative) const {
    // Joins with '\' and then turns every '/' into '\', including any in dir_.str(). For example,
    // "Sub/inner.txt" becomes "<dir>\Sub\inner.txt", the form the layer and the Windows API are
    // given throughout.
    std::string path = dir_.str() + "\\" + relative;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
  // Goes through the layer's own narrow-to-wide conversion, so a name with code page 1252 bytes
  // reaches the W functions as the same characters the layer would use.
  std::wstring Wide(const std::string& relative) const { return plat::win32::Wide(Win(relative)); }
  // Builds its path with dir_ / relative rather than Win, and creates missing parent folders
  // first, so "dest/Sub/old.txt" works in an empty scratch folder.
  void MakeFile(const std::string& relative, std::string_view content = "data") const {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    testing_support::WriteAll(dir_ / relative, content);
  }
  // Reads through the test support code rather than plat::File, so what a test checks on disk does
  // not depend on the file code under test.
  std::string Content(const std::string& relative) const {
    const auto bytes = testing_support::ReadAll(dir_ / relative);
    return std::string(bytes.begin(), bytes.end());
  }
  // Raw Windows attributes, or INVALID_FILE_ATTRIBUTES for a name that does not exist; tests
  // compare with that value or mask single bits.
  DWORD AttributesOf(const std::string& relative) const {
    return GetFileAttributesW(Wide(relative).c_str());
  }

  testing_support::TempDir dir_;

 private:
  std::filesystem::path savedFolder_;
};

// Names are matched in any case, so "EXISTS.TXT" opens exists.txt. CreateNew on an existing file
// gives 80 in any spelling, a folder gives 5, a missing folder gives 3, and a trailing '\' after a
// file name gives 3 as well.
TEST_F(Win32Test, OpenModesAndTheirFailures) {
  MakeFile("exists.txt", "old");
  std::filesystem::create_directory(dir_ / "folder");
  const struct {
    const char* path;
    Access access;
    plat::ErrorCode code;
  } cases[] = {
      {"exists.txt", Access::Read, 0},       {"EXISTS.TXT", Access::ReadWrite, 0},
      {"missing.txt", Access::Read, 2},      {"missing.txt", Access::ReadWrite, 2},
      {"nofolder\\x.txt", Access::Read, 3},  {"nofolder\\x.txt", Access::Create, 3},
      {"exists.txt", Access::CreateNew, 80}, {"Exists.Txt", Access::CreateNew, 80},
      {"folder", Access::Read, 5},           {"folder", Access::Create, 5},
      {"file.txt\\", Access::Create, 3},     {"exists.txt\\", Access::Read, 3},
  };
  for (const auto& c : cases) {
    plat::File file;
    EXPECT_EQ(file.Open(Win(c.path), c.access), c.code) << c.path;
    // A failed Open must leave the File closed, not half open.
    EXPECT_EQ(file.IsOpen(), c.code == 0) << c.path;
  }
  // Neither the ReadWrite open nor the refused CreateNew truncated the file, and the failed Create
  // under "file.txt\" made nothing.
  EXPECT_EQ(Content("exists.txt"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "file.txt"));
}

// After 10 bytes are written, Tell and Size both give 10. Seek(7) followed by an 8-byte read
// returns the 3 bytes left, "789", with code 0.
TEST_F(Win32Test, ReadsWritesSeeksAndReportsSizeThroughTheHandle) {
  plat::File file;
  ASSERT_EQ(file.Open(Win("f.bin"), Access::CreateNew), 0u);
  std::uint32_t put = 0;
  ASSERT_EQ(file.Write("0123456789", 10, put), 0u);
  EXPECT_EQ(put, 10u);
  std::int64_t value = -1;
  EXPECT_EQ(file.Tell(value), 0u);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(file.Size(value), 0u);
  EXPECT_EQ(value, 10);
  ASSERT_EQ(file.Seek(7), 0u);
  char buffer[8] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(file.Read(buffer, sizeof buffer, got), 0u);
  EXPECT_EQ(std::string(buffer, got), "789");
  // At end of file Read reports 0 bytes and code 0; reaching the end is not an error here.
  EXPECT_EQ(file.Read(buffer, sizeof buffer, got), 0u);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file.Flush(), 0u);

  // Moved, the handle goes along; the moved-from file is closed.
  plat::File second = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  // A closed File answers with kInvalidHandle instead of touching a handle.
  EXPECT_EQ(file.Read(buffer, 1, got), plat::kInvalidHandle);
  EXPECT_EQ(second.Size(value), 0u);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(second.Close(), 0u);
  // Closing an already closed File still returns 0.
  EXPECT_EQ(second.Close(), 0u);
  EXPECT_EQ(Content("f.bin"), "0123456789");

  // Create empties an existing file.
  plat::File again;
  // The upper-case name reaches the same file, and Create truncates it to empty.
  ASSERT_EQ(again.Open(Win("F.BIN"), Access::Create), 0u);
  again.Close();
  EXPECT_EQ(Content("f.bin"), "");
}

// Any number of readers may hold the file at once, while ReadWrite and Create are refused with 32
// for as long as a reader holds it.
TEST_F(Win32Test, AnOpenFileMayBeReadByOthersButNotWritten) {
  MakeFile("shared.txt", "kept");
  plat::File reader;
  ASSERT_EQ(reader.Open(Win("shared.txt"), Access::Read), 0u);
  plat::File second;
  EXPECT_EQ(second.Open(Win("shared.txt"), Access::Read), 0u);
  for (const Access access : {Access::ReadWrite, Access::Create}) {
    plat::File writer;
    EXPECT_EQ(writer.Open(Win("SHARED.TXT"), access), 32u);  // sharing violation
  }
  // The refused Create did not truncate.
  EXPECT_EQ(Content("shared.txt"), "kept");
}

// The read-only bit blocks opening for write, truncating with Create and deleting, all with
// kAccessDenied. A move still succeeds and carries the bit along, and clearing the attributes with
// 0 makes the file deletable again.
TEST_F(Win32Test, ReadOnlyRefusesWritingAndDeletingButNotMoving) {
  MakeFile("ro.txt", "original");
  ASSERT_EQ(plat::SetAttributes(Win("ro.txt"), plat::kAttrReadOnly), 0u);
  for (const Access access : {Access::ReadWrite, Access::Create}) {
    plat::File file;
    EXPECT_EQ(file.Open(Win("RO.TXT"), access), plat::kAccessDenied);
  }
  EXPECT_EQ(plat::DeleteFile(Win("ro.txt")), plat::kAccessDenied);
  EXPECT_EQ(Content("ro.txt"), "original");

  ASSERT_EQ(plat::MoveFile(Win("ro.txt"), Win("moved.txt")), 0u);
  EXPECT_EQ(Content("moved.txt"), "original");
  std::uint32_t attributes = 0;
  ASSERT_EQ(plat::GetAttributes(Win("moved.txt"), attributes), 0u);
  EXPECT_EQ(attributes & plat::kAttrReadOnly, plat::kAttrReadOnly);

  ASSERT_EQ(plat::SetAttributes(Win("moved.txt"), 0), 0u);
  EXPECT_EQ(plat::DeleteFile(Win("moved.txt")), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "moved.txt"));
}

// Each bit set must read back through GetAttributes, with the name in another case, exactly as
// GetFileAttributesW reports it. The set bits must be present, and of the low three bits
// (read-only, hidden and system in the Windows layout) only the set ones may appear. For example,
// with only kAttrHidden set, 0x07 & ~hidden must find neither read-only nor system.
TEST_F(Win32Test, AttributesAreWhatWindowsKeeps) {
  MakeFile("f.txt");
  std::filesystem::create_directory(dir_ / "dir");
  const std::uint32_t kept[] = {plat::kAttrReadOnly, plat::kAttrHidden, plat::kAttrSystem,
                                plat::kAttrArchive,
                                plat::kAttrArchive | plat::kAttrHidden | plat::kAttrReadOnly};
  for (const std::uint32_t bits : kept) {
    ASSERT_EQ(plat::SetAttributes(Win("f.txt"), bits), 0u);
    std::uint32_t attributes = 0;
    ASSERT_EQ(plat::GetAttributes(Win("F.TXT"), attributes), 0u);
    EXPECT_EQ(attributes, AttributesOf("f.txt")) << bits;
    // Wine adds the archive bit to every file.
    EXPECT_EQ(attributes & bits, bits) << bits;
    EXPECT_EQ(attributes & 0x07u & ~bits, 0u) << bits;
  }
  std::uint32_t attributes = 0;
  ASSERT_EQ(plat::GetAttributes(Win("dir"), attributes), 0u);
  EXPECT_NE(attributes & plat::kAttrDirectory, 0u);
  // A trailing separator after a folder name still finds the folder.
  ASSERT_EQ(plat::GetAttributes(Win("dir\\"), attributes), 0u);
  EXPECT_NE(attributes & plat::kAttrDirectory, 0u);
  // A missing name gives 2, while a name under a missing folder gives 3.
  EXPECT_EQ(plat::GetAttributes(Win("missing"), attributes), 2u);
  EXPECT_EQ(plat::GetAttributes(Win("missing\\x"), attributes), 3u);
  EXPECT_EQ(plat::SetAttributes(Win("missing"), 0), 2u);
}

// MoveFile never overwrites, whatever the case of the destination, and both files keep their
// content. A missing source gives 2 and a missing destination folder gives 3. A folder moves too,
// found as "sub" for "Sub".
TEST_F(Win32Test, MoveRefusesAnExistingDestinationAndLeavesBothAlone) {
  MakeFile("from.txt", "source");
  MakeFile("to.txt", "target");
  for (const char* destination : {"to.txt", "TO.TXT"}) {
    EXPECT_EQ(plat::MoveFile(Win("from.txt"), Win(destination)), plat::kFileExists);
  }
  EXPECT_EQ(Content("from.txt"), "source");
  EXPECT_EQ(Content("to.txt"), "target");
  EXPECT_EQ(plat::MoveFile(Win("missing"), Win("new")), 2u);
  EXPECT_EQ(plat::MoveFile(Win("from.txt"), Win("nofolder\\new")), 3u);
  MakeFile("Sub/inner.txt", "in");
  ASSERT_EQ(plat::MoveFile(Win("sub"), Win("Other")), 0u);
  EXPECT_EQ(Content("Other/inner.txt"), "in");
}

// SetLocalWriteTime takes local calendar fields; the check converts the stored FILETIME back to
// local time and compares field by field.
TEST_F(Win32Test, LastWriteTimeIsSetFromLocalCalendarTime) {
  MakeFile("t.txt");
  plat::File file;
  ASSERT_EQ(file.Open(Win("t.txt"), Access::ReadWrite), 0u);
  ASSERT_EQ(file.SetLocalWriteTime(2001, 2, 3, 4, 5, 6), 0u);
  file.Close();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Wide("t.txt").c_str(), GetFileExInfoStandard, &data));
  FILETIME local{};
  SYSTEMTIME calendar{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &calendar));
  EXPECT_EQ(calendar.wYear, 2001);
  EXPECT_EQ(calendar.wMonth, 2);
  EXPECT_EQ(calendar.wDay, 3);
  EXPECT_EQ(calendar.wHour, 4);
  EXPECT_EQ(calendar.wMinute, 5);
  EXPECT_EQ(calendar.wSecond, 6);

  // A File that has been closed can be opened again.
  ASSERT_EQ(file.Open(Win("t.txt"), Access::ReadWrite), 0u);
  // The refused times are: month 13, Feb 29 in the non-leap year 2001, April 31, day 0, hour 24,
  // minute 60, second 60, the year 1600, and a negative month. Each must give 87 on the same open
  // handle.
  const int invalid[][6] = {{2001, 13, 1, 0, 0, 0}, {2001, 2, 29, 0, 0, 0}, {2001, 4, 31, 0, 0, 0},
                            {2001, 1, 0, 0, 0, 0},  {2001, 1, 1, 24, 0, 0}, {2001, 1, 1, 0, 60, 0},
                            {2001, 1, 1, 0, 0, 60}, {1600, 1, 1, 0, 0, 0},  {2001, -1, 1, 0, 0, 0}};
  for (const auto& t : invalid) {
    EXPECT_EQ(file.SetLocalWriteTime(t[0], t[1], t[2], t[3], t[4], t[5]), 87u)
        << t[0] << "-" << t[1] << "-" << t[2] << " " << t[3] << ":" << t[4] << ":" << t[5];
  }
}

// CreateFolder gives kAlreadyExists both for a folder in another case and for an existing file,
// and 3 under a missing parent. RemoveFolder refuses a folder that is not empty, accepts another
// case with a trailing '\', and gives 2 once the folder is gone.
TEST_F(Win32Test, FolderOperationsAndTheirCodes) {
  MakeFile("full/x");
  MakeFile("file.txt");
  EXPECT_EQ(plat::CreateFolder(Win("New")), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "New"));
  EXPECT_EQ(plat::CreateFolder(Win("new")), plat::kAlreadyExists);
  EXPECT_EQ(plat::CreateFolder(Win("file.txt")), plat::kAlreadyExists);
  EXPECT_EQ(plat::CreateFolder(Win("a\\b")), 3u);
  EXPECT_EQ(plat::RemoveFolder(Win("FULL")), plat::kDirNotEmpty);
  EXPECT_EQ(plat::RemoveFolder(Win("NEW\\")), 0u);
  EXPECT_EQ(plat::RemoveFolder(Win("New")), 2u);
  // DeleteFile refuses a folder with kAccessDenied rather than a not-found code.
  EXPECT_EQ(plat::DeleteFile(Win("full")), plat::kAccessDenied);
  EXPECT_EQ(plat::DeleteFile(Win("missing")), 2u);
  EXPECT_EQ(plat::SetCurrentFolder(Win("missing")), 2u);
  ASSERT_EQ(plat::SetCurrentFolder(Win("full")), 0u);
  // After SetCurrentFolder, relative names resolve in that folder, through ExpandPath and through
  // Exists, which finds "x" as "X".
  EXPECT_EQ(plat::CurrentFolder(), Win("full"));
  EXPECT_EQ(plat::ExpandPath("x"), Win("full\\x"));
  EXPECT_TRUE(plat::Exists("X"));
}

// An empty name and "." give the current folder itself. The "." and ".." parts collapse, '/'
// becomes '\' and a trailing separator is kept. A path with a drive ignores the current folder and
// keeps its drive letter's case.
TEST_F(Win32Test, ExpandPathIsWindowsFullPath) {
  std::filesystem::create_directories(dir_ / "cur");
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
      {"C:\\x\\..\\y", "C:\\y"},
      {"c:\\", "c:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ExpandPath(c.given), c.full) << c.given;
}

// Exists is true when any entry matches: "?.DAT" matches in any case, and "*.hidden" matches
// ".hidden". Wildcards work only in the last part, so "s?b\x.txt" is false. "empty\*" is false
// because an empty folder has no match, yet "empty\." is true. "README\" is false because a file
// with a trailing separator is not a folder.
TEST_F(Win32Test, TheExistenceTestIsAFirstMatchSearch) {
  for (const char* file : {"a.dat", "B.DAT", "README", "sub/x.txt", ".hidden"}) MakeFile(file);
  std::filesystem::create_directory(dir_ / "empty");
  const struct {
    const char* path;
    bool exists;
  } cases[] = {
      {"*.dat", true},     {"?.DAT", true},        {"b*", true},          {"c*.dat", false},
      {"README.*", true},  {"READ?E", true},       {"*.txt", false},      {"sub\\*.txt", true},
      {"SUB/x.*", true},   {"sub\\*.dat", false},  {"s?b\\x.txt", false}, {"missing\\*", false},
      {"*.hidden", true},  {"empty\\*", false},    {"empty\\.", true},    {"sub\\", true},
      {"README\\", false}, {"file.txt\\x", false}, {"A.DAT", true},       {"missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::Exists(Win(c.path)), c.exists) << c.path;
}

TEST_F(Win32Test, NamesCrossTheBoundaryWhole) {
  // "Grüß€Š" as code page 1252 bytes is this name in the file system.
  ASSERT_EQ(plat::CreateFolder(Win("Gr\xFC\xDF\x80\x8A")), 0u);
  // AttributesOf converts with the layer's Wide, and the explicit wide literal below reaches the
  // same folder. This shows 0x80 and 0x8A become the euro sign and S caron.
  EXPECT_NE(AttributesOf("Gr\xFC\xDF\x80\x8A"), INVALID_FILE_ATTRIBUTES);
  const std::wstring onDisk = plat::win32::Wide(dir_.str()) + L"\\Gr\u00FC\u00DF\u20AC\u0160";
  EXPECT_NE(GetFileAttributesW(onDisk.c_str()), INVALID_FILE_ATTRIBUTES);
  // 0xDC and 0x9A are the other-case forms of 0xFC and 0x8A, so the folder is found in another
  // spelling. CurrentFolder then reads back the spelling that was set, not the one on disk.
  ASSERT_EQ(plat::SetCurrentFolder(Win("GR\xDC\xDF\x80\x9A")), 0u);
  EXPECT_EQ(plat::CurrentFolder().substr(dir_.str().size()), "\\GR\xDC\xDF\x80\x9A");

  // A name the code page cannot hold reads back with an escape for each such character (no
  // look-alike: A macron is not A), and the path text reaches it again.
  const std::wstring foreign = plat::win32::Wide(dir_.str()) + L"\\\u65E5\u0100x";
  // Made through the W API directly, so the name holds two characters the code page lacks, U+65E5
  // and U+0100.
  ASSERT_TRUE(CreateDirectoryW(foreign.c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(foreign.c_str()));
  const std::string escaped =
      Win("\x10"
          "65E5\x10"
          "0100x");
  EXPECT_EQ(plat::CurrentFolder(), escaped);
  EXPECT_EQ(plat::ExpandPath("a.txt"), escaped + "\\a.txt");
  // The folder is left before opening by the escaped absolute path, so the escapes are decoded in
  // a full path rather than matched against the current folder.
  ASSERT_EQ(plat::SetCurrentFolder(dir_.str()), 0u);
  plat::File file;
  ASSERT_EQ(file.Open(escaped + "\\a.txt", Access::CreateNew), 0u);
  EXPECT_NE(GetFileAttributesW((foreign + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(plat::Exists(escaped));
  // Every byte of the code page but the escape's has its character and comes back; the escape's
  // own character, and any unit beyond the code page, comes back escaped.
  std::string all;
  // Byte 0x10 is left out because it introduces an escape, and 0 because it would end the name.
  for (int b = 1; b < 256; ++b)
    if (b != 0x10) all += static_cast<char>(b);
  EXPECT_EQ(plat::win32::Narrow(plat::win32::Wide(all)), all);
  // 0x81 has no character in the code page and passes as U+0081, while 0x9F is Y diaeresis,
  // U+0178.
  EXPECT_EQ(plat::win32::Wide("\x80\x81\x9F"), L"\u20AC\u0081\u0178");
  // Narrow writes upper-case hex. The escape's own character, a unit outside the code page and a
  // lone high surrogate each get an escape.
  EXPECT_EQ(plat::win32::Narrow(L"\u0010\u0100\xD83D"),
            "\x10"
            "0010\x10"
            "0100\x10"
            "D83D");
  // Wide reads lower-case digits and keeps a lone surrogate, since UTF-16 can hold it. A final
  // 0x10 followed by only "01" is no escape and stays three characters.
  EXPECT_EQ(plat::win32::Wide("\x10"
                              "0010\x10"
                              "0100\x10"
                              "d83d\x10"
                              "01"),
            std::wstring(L"\u0010\u0100\xD83D\u0010"
                         L"01"));
}

// ResolvePath turns '/' into '\'. An empty path, or one with an embedded NUL, gives 3 and leaves
// the output empty, overwriting "unchanged".
TEST_F(Win32Test, PathsResolveAsWindowsTakesThem) {
  const struct {
    std::string given;
    plat::ErrorCode code;
    const char* native;
  } cases[] = {
      {"C:\\tmp", 0, "C:\\tmp"},
      {"c:/a/b", 0, "c:\\a\\b"},
      {"\\", 0, "\\"},
      {"rel/x", 0, "rel\\x"},
      {"", 3, ""},
      {std::string("a\0b", 3), 3, ""},
  };
  for (const auto& c : cases) {
    std::string native = "unchanged";
    EXPECT_EQ(plat::ResolvePath(c.given, native), c.code) << c.given;
    EXPECT_EQ(native, c.native) << c.given;
  }
  // Drives exist here: the root of the scratch folder's drive.
  const std::string drive = dir_.str().substr(0, 3);
  EXPECT_TRUE(plat::Exists(drive));
  std::uint64_t bytes = 0;
  ASSERT_EQ(plat::FreeBytes(drive, bytes), 0u);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(plat::FreeBytes(Win("missing\\x"), bytes), 3u);
  // Paths as long as the API's limit of 260 characters are refused.
  plat::File file;
  EXPECT_EQ(file.Open(Win(std::string(260, 'n')), Access::Create), 3u);
  EXPECT_EQ(plat::CreateFolder(Win(std::string(260, 'n'))), 3u);
  // The limit counts characters, an escaped one as one.
  std::string macrons;
  // Sixty escapes take 300 bytes of text but count as 60 characters, so this path is accepted
  // where 260 plain characters are not.
  for (int i = 0; i < 60; ++i)
    macrons +=
        "\x10"
        "0100";
  EXPECT_EQ(plat::CreateFolder(Win(macrons)), 0u);

  const struct {
    const char* path;
    bool inside;
  } relative[] = {
      {"a.txt", true},     {"Data\\Maps\\a.dat", true},
      {"a..b\\c..", true}, {"..", false},
      {"a/../b", false},   {"x\\..", false},
      {"\\etc\\x", false}, {"C:\\x", false},
      {"c:x", false},      {"", true},
  };
  // StaysInside refuses any ".." part, even "a/../b", which would end inside. It also refuses a
  // path from the root, one with a drive, and the drive-relative "c:x". Dots inside a name such as
  // "a..b" pass, and so does an empty path.
  for (const auto& c : relative) EXPECT_EQ(plat::StaysInside(c.path), c.inside) << c.path;
}

TEST_F(Win32Test, FreeSpaceFiguresAreTheVolumes) {
  plat::SpaceFigures figures;
  // Win("") is the scratch folder with a trailing '\', so the figures are for its volume.
  ASSERT_EQ(plat::SpaceOf(Win(""), figures), 0u);
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  ASSERT_TRUE(
      GetDiskFreeSpaceExW(plat::win32::Wide(dir_.str()).c_str(), &available, &total, nullptr));
  EXPECT_GT(figures.blockSize, 0u);
  // totalBlocks must be the total divided by the block size, integer division included, with no
  // tolerance.
  EXPECT_EQ(figures.totalBlocks, total.QuadPart / figures.blockSize);
  // Others may write to the same volume meanwhile.
  const auto closeTo = [](std::uint64_t a, std::uint64_t b) {
    // The tolerance is 64 << 20 = 67,108,864 bytes, either way.
    return (a > b ? a - b : b - a) < (std::uint64_t{64} << 20);
  };
  EXPECT_TRUE(closeTo(figures.availBlocks * figures.blockSize, available.QuadPart));
  std::uint64_t bytes = 0;
  ASSERT_EQ(plat::FreeBytes(Win(""), bytes), 0u);
  EXPECT_TRUE(closeTo(bytes, available.QuadPart));
}

// Several Windows errors fold onto one layer code: every name or path error becomes 3, both
// disk-full errors become 101, and the end of a handle becomes 100. 32 maps through but has no
// text of its own, so it gets the generic one.
TEST(Win32ErrorTest, WindowsCodesBecomeTheLayersCodes) {
  const struct {
    unsigned long windows;
    plat::ErrorCode code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2}, {ERROR_PATH_NOT_FOUND, 3},       {ERROR_INVALID_NAME, 3},
      {ERROR_BAD_PATHNAME, 3},   {ERROR_FILENAME_EXCED_RANGE, 3}, {ERROR_DIRECTORY, 3},
      {ERROR_DISK_FULL, 101},    {ERROR_HANDLE_DISK_FULL, 101},   {ERROR_HANDLE_EOF, 100},
      {ERROR_ACCESS_DENIED, 5},  {ERROR_SHARING_VIOLATION, 32},   {ERROR_ALREADY_EXISTS, 183},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::win32::FromWindows(c.windows), c.code) << c.windows;
  EXPECT_EQ(plat::ErrorText(32), "I/O-Fehler 32");
}

TEST(Win32ProcessTest, ProgramPathAndTickCountComeFromWindows) {
  const std::string path = plat::ProgramPath();
  ASSERT_GT(path.size(), 3u);
  EXPECT_EQ(path[1], ':');
  EXPECT_EQ(path.substr(path.find_last_of('\\') + 1), "os_win32_tests.exe");
  const std::uint32_t before = GetTickCount();
  const std::uint32_t tick = plat::TickCount();
  // The difference is unsigned, so a TickCount behind the GetTickCount read just before it would
  // wrap to a huge value and fail; it may be up to 1000 ms ahead.
  EXPECT_LE(tick - before, 1000u);
}

// Installs a fault hook for one scope and puts back whatever SetFaultHook returned, even when an
// ASSERT ends the test early. Nested scopes restore in reverse order.
class HookScope {
 public:
  explicit HookScope(plat::FaultHook* hook) : previous_(plat::SetFaultHook(hook)) {}
  ~HookScope() { plat::SetFaultHook(previous_); }

 private:
  plat::FaultHook* previous_;
};

// For each operation, a FailNth built with 1 and 112 must make the call return 112 after exactly
// one call to the hook. Nothing may change on disk: the Create case proves the hook answered
// before the file was truncated, and no read-only bit, moved file or new folder appears.
TEST_F(Win32Test, TheFaultHookFailsTheNthOperationAndTouchesNothing) {
  MakeFile("keep.txt", "kept");
  const struct {
    plat::Operation operation;
    plat::ErrorCode (*run)(const Win32Test&);
  } cases[] = {
      {plat::Operation::Open,
       [](const Win32Test& t) {
         plat::File file;
         return file.Open(t.Win("keep.txt"), Access::Create);
       }},
      {plat::Operation::Delete,
       [](const Win32Test& t) { return plat::DeleteFile(t.Win("keep.txt")); }},
      {plat::Operation::Move,
       [](const Win32Test& t) { return plat::MoveFile(t.Win("keep.txt"), t.Win("moved.txt")); }},
      {plat::Operation::SetAttributes,
       [](const Win32Test& t) { return plat::SetAttributes(t.Win("keep.txt"), 1); }},
      {plat::Operation::CreateFolder,
       [](const Win32Test& t) { return plat::CreateFolder(t.Win("newdir")); }},
      {plat::Operation::FreeSpace,
       [](const Win32Test& t) {
         std::uint64_t bytes = 0;
         return plat::FreeBytes(t.Win(""), bytes);
       }},
  };
  for (const auto& c : cases) {
    // A fresh hook for each case, so Seen counts only that case's call.
    plat::FailNth hook(c.operation, 1, 112);
    {
      const HookScope scope(&hook);
      EXPECT_EQ(c.run(*this), 112u) << static_cast<int>(c.operation);
    }
    EXPECT_EQ(hook.Seen(), 1);
    EXPECT_EQ(Content("keep.txt"), "kept");
    EXPECT_EQ(AttributesOf("keep.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "moved.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "newdir"));
  }
  // A read or a write fails on the open handle; the file stays as it was.
  plat::File file;
  ASSERT_EQ(file.Open(Win("keep.txt"), Access::ReadWrite), 0u);
  // Installed after Open, so only the write meets the hook; the scope lasts until the end of the
  // test.
  plat::FailNth writes(plat::Operation::Write, 1, plat::kDiskFull);
  const HookScope scope(&writes);
  std::uint32_t put = 7;
  EXPECT_EQ(file.Write("xx", 2, put), plat::kDiskFull);
  // The byte count starts at 7 and must come back 0, so a failed write reports nothing written.
  EXPECT_EQ(put, 0u);
  file.Close();
  EXPECT_EQ(Content("keep.txt"), "kept");
}

// Folders held open by handle: children found in any case or made, files made only where no name
// stands, a replacement put in place over a read-only file but not a folder, and each operation
// asking the fault hook with the path it stands for.
TEST_F(Win32Test, AFolderHeldOpenWorksOnTheNamesInIt) {
  // OpenChild finds "Sub" as "SUB" and reports through made that nothing was created. Without
  // create, a missing child gives kFileNotFound. With create, a file's name or ".." gives
  // kPathNotFound, so a child never leaves the folder.
  MakeFile("dest/Sub/old.txt", "old");
  MakeFile("dest/a.txt", "old a");
  MakeFile("dest/file.txt");
  plat::Folder dest;
  ASSERT_EQ(dest.Open(Win("dest")), 0u);
  plat::Folder child;
  bool made = true;
  EXPECT_EQ(dest.OpenChild("SUB", false, child, &made), 0u);
  EXPECT_FALSE(made);
  EXPECT_EQ(dest.OpenChild("new", false, child), plat::kFileNotFound);
  EXPECT_EQ(dest.OpenChild("file.txt", true, child), plat::kPathNotFound);
  EXPECT_EQ(dest.OpenChild("..", true, child), plat::kPathNotFound);
  ASSERT_EQ(dest.OpenChild("new", true, child, &made), 0u);
  EXPECT_TRUE(made);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "dest/new"));

  plat::File file;
  plat::MadeFile madeFile;
  // CreateNew refuses an existing file in any case, and also the name of an existing folder.
  EXPECT_EQ(dest.CreateNew("A.TXT", file, madeFile), plat::kFileExists);
  EXPECT_EQ(dest.CreateNew("sub", file, madeFile), plat::kFileExists);
  ASSERT_EQ(child.CreateNew("b.txt", file, madeFile), 0u);
  std::uint32_t put = 0;
  ASSERT_EQ(file.Write("bee", 3, put), 0u);
  // Attributes are set through the open handle after writing, read-only included, and hold once
  // the file is closed.
  EXPECT_EQ(file.SetAttributes(plat::kAttrReadOnly | plat::kAttrArchive), 0u);
  ASSERT_EQ(file.Close(), 0u);
  EXPECT_EQ(Content("dest/new/b.txt"), "bee");
  EXPECT_NE(AttributesOf("dest/new/b.txt") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(child.Discard(file, madeFile), 0u) << "a read-only file the folder made is its own";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dest/new/b.txt"));

  // A read-only file is replaced, and the replacement takes its attributes of its own.
  ASSERT_EQ(plat::SetAttributes(Win("dest/a.txt"), plat::kAttrReadOnly), 0u);
  // The replacement is written under another name. a.txt keeps its old content until PutInPlace,
  // which finds it as "A.txt" and drops the old read-only bit.
  ASSERT_EQ(dest.CreateReplacement("a.txt", file, madeFile), 0u);
  ASSERT_EQ(file.Write("new a", 5, put), 0u);
  ASSERT_EQ(file.Close(), 0u);
  EXPECT_EQ(Content("dest/a.txt"), "old a") << "nothing replaced before it is put in place";
  EXPECT_EQ(dest.PutInPlace(madeFile, "A.txt"), 0u);
  EXPECT_EQ(Content("dest/a.txt"), "new a");
  EXPECT_EQ(AttributesOf("dest/a.txt") & FILE_ATTRIBUTE_READONLY, 0u);

  // A folder is not replaced, and the replacement left over is found by the name it was for.
  ASSERT_EQ(dest.CreateReplacement("sub", file, madeFile), 0u);
  ASSERT_EQ(file.Close(), 0u);
  // Put in place over a folder, the replacement is refused with kAccessDenied and stays behind.
  // DeleteLeftReplacements then finds it through the name it was made for, in any case.
  EXPECT_EQ(dest.PutInPlace(madeFile, "sub"), plat::kAccessDenied);
  EXPECT_EQ(dest.DeleteLeftReplacements({"SUB"}), 0u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "dest")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // std::sort orders by byte, so the upper-case "Sub" sorts first; the listing shows no leftover
  // replacement.
  EXPECT_EQ(names, (std::vector<std::string>{"Sub", "a.txt", "file.txt", "new"}));

  // A read-only folder still takes new files, as Windows has it (Wine keeps no read-only
  // attribute on a folder).
  ASSERT_EQ(child.SetAttributes(plat::kAttrReadOnly), 0u);
  ASSERT_EQ(child.CreateNew("c.txt", file, madeFile), 0u);
  ASSERT_EQ(file.Close(), 0u);

  // Records each call and refuses every one with 1117, so the test sees both the code each folder
  // operation passes back and the full path in Windows form that it reports.
  struct Refuse : plat::FaultHook {
    std::vector<std::pair<plat::Operation, std::string>> seen;
    plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
      seen.emplace_back(operation, std::string(path));
      return 1117;
    }
  } refuse;
  // The previous hook is put back before the checks, so the rest of the test runs without the
  // refusing hook.
  plat::FaultHook* const previous = plat::SetFaultHook(&refuse);
  EXPECT_EQ(dest.OpenChild("other", true, child), 1117u);
  EXPECT_EQ(dest.CreateNew("d.txt", file, madeFile), 1117u);
  EXPECT_EQ(dest.PutInPlace(madeFile, "c.txt"), 1117u);
  plat::SetFaultHook(previous);
  const std::vector<std::pair<plat::Operation, std::string>> expected = {
      {plat::Operation::OpenFolder, Win("dest\\other")},
      {plat::Operation::Open, Win("dest\\d.txt")},
      {plat::Operation::MoveReplacing, Win("dest\\c.txt")},
  };
  // PutInPlace reports the destination name, not the replacement's own.
  EXPECT_EQ(refuse.seen, expected);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dest/other"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dest/d.txt"));
}

}  // namespace

// A move to another volume copies under the destination's name + ".qormove", flushes the copy,
// renames it, flushes the destination's folder and only then deletes the source, each step asking
// the fault hook. Under Wine, Z:\\dev\\shm is a file system of its own where the machine has one.
TEST_F(Win32Test, AMoveToAnotherVolumeKeepsAWholeCopyAtEveryStep) {
  // If this folder is missing, the test is skipped rather than failed.
  const std::string other = "Z:\\dev\\shm";
  if (!std::filesystem::is_directory(other)) GTEST_SKIP() << "no second volume at " << other;
  MakeFile("big.bin", std::string(200000, 'q'));
  // Read-only before the move, to check that the copy on the other volume carries the bit.
  ASSERT_TRUE(SetFileAttributesW(Wide("big.bin").c_str(), FILE_ATTRIBUTE_READONLY));
  // The process id keeps concurrent runs from sharing a target name.
  const std::string target = other + "\\vt2-win32-move-" + std::to_string(GetCurrentProcessId());
  struct Steps : plat::FaultHook {
    std::vector<std::pair<plat::Operation, std::string>> seen;
    plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
      seen.emplace_back(operation, path);
      return plat::kOk;
    }
  } steps;
  {
    const HookScope scope(&steps);
    ASSERT_EQ(plat::MoveFile(Win("big.bin"), target), 0u);
  }
  // A single hook call means the move was a plain rename, so the cross-volume steps cannot be
  // checked here.
  if (steps.seen.size() == 1) {
    std::filesystem::remove(target);
    GTEST_SKIP() << "the two volumes are one file system here";
  }
  using Op = plat::Operation;
  // The copy's name during the move: the target plus kMoveCopySuffix.
  const std::string part = target + plat::kMoveCopySuffix;
  EXPECT_EQ(steps.seen,
            (std::vector<std::pair<plat::Operation, std::string>>{{Op::Move, Win("big.bin")},
                                                                  {Op::Open, part},
                                                                  {Op::Write, part},
                                                                  {Op::Flush, part},
                                                                  {Op::Move, part},
                                                                  {Op::SyncFolder, other},
                                                                  {Op::Delete, Win("big.bin")}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "big.bin"));
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_EQ(std::filesystem::file_size(target), 200000u);
  EXPECT_NE(GetFileAttributesW(plat::win32::Wide(target).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // The read-only bit is cleared so the target can be removed.
  SetFileAttributesW(plat::win32::Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove(target);
}

// A run's files made durable together: each asks the hook, and a failure is the batch's.
TEST_F(Win32Test, ADurableBatchFlushesWhatWasAdded) {
  // a.dat is plain, b.dat is read-only, gone.dat does not exist, and the folder is added as well.
  // The first Commit must return 0 despite the missing file and leave b.dat read-only.
  MakeFile("Data\\a.dat", "a");
  MakeFile("Data\\b.dat", "b");
  ASSERT_TRUE(SetFileAttributesW(Wide("Data\\b.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  plat::DurableBatch batch;
  batch.AddFile(Win("Data\\a.dat"));
  batch.AddFile(Win("Data\\b.dat"));
  batch.AddFile(Win("Data\\gone.dat"));  // passed over
  batch.AddFolder(Win("Data"));
  EXPECT_EQ(batch.Commit(), 0u);
  EXPECT_NE(AttributesOf("Data\\b.dat") & FILE_ATTRIBUTE_READONLY, 0u)
      << "put back after the flush";
  // The batch takes new files after a Commit. A SyncFileSystem refused with 112 makes Commit
  // itself return 112.
  batch.AddFile(Win("Data\\a.dat"));
  plat::FailNth fails(plat::Operation::SyncFileSystem, 1, 112);
  const HookScope scope(&fails);
  EXPECT_EQ(batch.Commit(), 112u);
}

// One run at a time: a folder held by one lock is refused to another under any of its names,
// taken again by the lock that holds it, and free once released. Folder syncs and cutting a file
// work on a folder that exists and fail on one that does not.
TEST_F(Win32Test, FolderLocksSyncsAndCuts) {
  std::filesystem::create_directory(dir_ / "Game");
  plat::FolderLock first;
  // The same lock takes its own folder again under another spelling. A second lock is refused with
  // kSharingViolation in any case, gets kFileNotFound for a missing folder, and succeeds once the
  // first lock is released.
  ASSERT_EQ(first.Add(Win("Game")), 0);
  EXPECT_EQ(first.Add(Win("GAME\\")), 0);
  plat::FolderLock second;
  EXPECT_EQ(second.Add(Win("game")), plat::kSharingViolation);
  EXPECT_EQ(second.Add(Win("missing")), plat::kFileNotFound);
  first.Release();
  EXPECT_EQ(second.Add(Win("Game")), 0);

  EXPECT_EQ(plat::SyncFolder(Win("Game")), 0);
  EXPECT_NE(plat::SyncFolder(Win("missing")), 0);

  // The text is "C:\Game\r\n" (9 bytes) followed by "Data\a.dat\r\n" (12 bytes), 21 in all.
  // Truncate(9) keeps the first line, and Tell still gives 3 afterwards, so cutting the file does
  // not move its position.
  MakeFile("Game\\record.txt", "C:\\Game\r\nData\\a.dat\r\n");
  plat::File record;
  ASSERT_EQ(record.Open(Win("Game\\record.txt"), Access::ReadWrite), 0);
  ASSERT_EQ(record.Seek(3), 0);
  ASSERT_EQ(record.Truncate(9), 0);
  std::int64_t where = 0;
  ASSERT_EQ(record.Tell(where), 0);
  EXPECT_EQ(where, 3);
  ASSERT_EQ(record.Close(), 0);
  EXPECT_EQ(Content("Game/record.txt"), "C:\\Game\r\n");
}
