#include "fileservices/FmxUtils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fileservices/Errors.h"
#include "tests/fileservices/FileTestHelpers.h"
#include "tests/support/TempDir.h"

namespace fileservices {
namespace {

using fileservices_test::CountingHook;
using fileservices_test::MakeReadOnly;
using fileservices_test::ScopedHook;
using fileservices_test::Text;
using fileservices_test::WindowsForm;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;
namespace fs = std::filesystem;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

template <typename Exception>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "no exception of the expected kind";
  return {};
}

// Sizes around the buffer size, with the number of source reads the copy needs: a size that
// is a whole number of buffers ends with one read of 0 bytes.
struct CopySize {
  std::size_t size;
  int reads;
};
class DuplicateSizes : public testing::TestWithParam<CopySize> {};

TEST_P(DuplicateSizes, CopiesEveryByteInBufferSizedReads) {
  TempDir dir;
  const std::string data = Pattern(GetParam().size);
  WriteAll(dir / "src.bin", data);
  CountingHook reads(plat::Operation::Read, (dir / "src.bin").string());
  {
    ScopedHook hooked(reads);
    DuplicateFile((dir / "src.bin").string(), (dir / "dst.bin").string());
  }
  EXPECT_EQ(Text(ReadAll(dir / "dst.bin")), data);
  EXPECT_EQ(reads.count, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(AroundBufferSize, DuplicateSizes,
                         testing::Values(CopySize{0, 1}, CopySize{1, 1}, CopySize{8191, 1},
                                         CopySize{8192, 2}, CopySize{8193, 2},
                                         CopySize{3 * 8192 + 5, 4}));

TEST(DuplicateFile, ReplacesAnExistingFileAndGivesNormalAttributes) {
  TempDir dir;
  WriteAll(dir / "src.txt", "short");
  MakeReadOnly(dir / "src.txt");
  WriteAll(dir / "dst.txt", "a much longer old content");
  DuplicateFile((dir / "src.txt").string(), (dir / "dst.txt").string());
  EXPECT_EQ(Text(ReadAll(dir / "dst.txt")), "short");
  EXPECT_FALSE(FileHasAttributes((dir / "dst.txt").string(), plat::kAttrReadOnly));
}

TEST(DuplicateFile, IntoAFolderTakesTheSourceName) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / "target");
  WriteAll(dir / "sub" / "a.dat", "payload");
  // The program's own form of the paths: '\' separators.
  DuplicateFile(WindowsForm(dir / "sub" / "a.dat"), WindowsForm(dir / "target"));
  EXPECT_EQ(Text(ReadAll(dir / "target" / "a.dat")), "payload");
}

TEST(DuplicateFile, RelativeDestinationIsTakenAgainstTheCurrentFolder) {
  TempDir dir;
  WriteAll(dir / "src.txt", "x");
  const std::string before = plat::CurrentFolder();
  ASSERT_EQ(plat::SetCurrentFolder(dir.str()), plat::kOk);
  DuplicateFile((dir / "src.txt").string(), "copy.txt");
  plat::SetCurrentFolder(before);
  EXPECT_EQ(Text(ReadAll(dir / "copy.txt")), "x");
}

TEST(DuplicateFile, MissingSourceRaisesOpenErrorWithTheNameAsGiven) {
  TempDir dir;
  const std::string source = dir.str() + "/missing.txt";
  EXPECT_EQ(MessageOf<EFOpenError>([&] { DuplicateFile(source, dir.str() + "/dst.txt"); }),
            "Datei " + source +
                " kann nicht ge\xF6"
                "ffnet werden");
  EXPECT_FALSE(fs::exists(dir / "dst.txt"));
}

TEST(DuplicateFile, ReadOnlyDestinationRaisesCreateErrorWithTheFullPath) {
  TempDir dir;
  WriteAll(dir / "src.txt", "new");
  WriteAll(dir / "ro.txt", "old");
  MakeReadOnly(dir / "ro.txt");
  const std::string before = plat::CurrentFolder();
  ASSERT_EQ(plat::SetCurrentFolder(dir.str()), plat::kOk);
  const std::string message =
      MessageOf<EFCreateError>([&] { DuplicateFile((dir / "src.txt").string(), "ro.txt"); });
  plat::SetCurrentFolder(before);
  EXPECT_EQ(message, "Datei " + WindowsForm(dir / "ro.txt") + " kann nicht erstellt werden");
  EXPECT_EQ(Text(ReadAll(dir / "ro.txt")), "old");
  // The source was closed again: it can be deleted.
  EXPECT_EQ(plat::DeleteFile((dir / "src.txt").string()), plat::kOk);
}

TEST(DuplicateFile, OntoItselfRaisesCreateErrorAndKeepsTheBytes) {
  TempDir dir;
  WriteAll(dir / "a.dat", "keep me");
  for (const char* destination : {"a.dat", "A.DAT"}) {
    const std::string target = (dir / destination).string();
    EXPECT_EQ(MessageOf<EFCreateError>([&] { DuplicateFile((dir / "a.dat").string(), target); }),
              "Datei " + WindowsForm(dir / destination) + " kann nicht erstellt werden");
    // A move onto itself: the POSIX layer's rename fails and falls back to the same copy;
    // Windows renames a file onto its own name (or a case variant of it).
#if defined(_WIN32)
    EXPECT_NO_THROW(RelocateFile((dir / "a.dat").string(), target));
#else
    EXPECT_THROW(RelocateFile((dir / "a.dat").string(), target), EFCreateError);
#endif
    EXPECT_EQ(Text(ReadAll(dir / "a.dat")), "keep me");
  }
}

// A read or write that fails halfway is reported, and no truncated copy is left behind.
struct MidwayFailure {
  plat::Operation operation;
  int nth;
  plat::ErrorCode code;
};
class DuplicateFailsMidway : public testing::TestWithParam<MidwayFailure> {};

TEST_P(DuplicateFailsMidway, RaisesTheCodeAndDeletesThePartialCopy) {
  TempDir dir;
  WriteAll(dir / "src.bin", Pattern(3 * 8192));
  plat::FailNth failure(GetParam().operation, GetParam().nth, GetParam().code);
  plat::ErrorCode raised = 0;
  {
    ScopedHook hooked(failure);
    try {
      DuplicateFile((dir / "src.bin").string(), (dir / "dst.bin").string());
    } catch (const plat::EInOutError& e) {
      raised = e.Code();
      EXPECT_EQ(std::string(e.what()), plat::ErrorText(GetParam().code));
    }
  }
  EXPECT_EQ(raised, GetParam().code);
  EXPECT_FALSE(fs::exists(dir / "dst.bin"));
  EXPECT_TRUE(fs::exists(dir / "src.bin"));
}

INSTANTIATE_TEST_SUITE_P(ReadAndWrite, DuplicateFailsMidway,
                         testing::Values(MidwayFailure{plat::Operation::Read, 2, 23},
                                         MidwayFailure{plat::Operation::Write, 1, plat::kDiskFull},
                                         MidwayFailure{plat::Operation::Write, 3,
                                                       plat::kDiskFull}));

TEST(RelocateFile, RenamesWhenTheDestinationIsFree) {
  TempDir dir;
  fs::create_directory(dir / "backup");
  WriteAll(dir / "a.dat", "original");
  MakeReadOnly(dir / "a.dat");  // renaming a read-only file is allowed
  RelocateFile((dir / "a.dat").string(), (dir / "backup" / "a.dat").string());
  EXPECT_FALSE(fs::exists(dir / "a.dat"));
  EXPECT_EQ(Text(ReadAll(dir / "backup" / "a.dat")), "original");
}

TEST(RelocateFile, ExistingDestinationIsOverwrittenByACopyAndTheSourceStays) {
  TempDir dir;
  WriteAll(dir / "a.dat", "new");
  WriteAll(dir / "b.dat", "old");
  RelocateFile((dir / "a.dat").string(), (dir / "b.dat").string());
  EXPECT_EQ(Text(ReadAll(dir / "b.dat")), "new");
  EXPECT_EQ(Text(ReadAll(dir / "a.dat")), "new");
}

TEST(RelocateFile, ReadOnlySourceThatCannotBeRenamedRaisesCantMove) {
  TempDir dir;
  WriteAll(dir / "a.dat", "new");
  WriteAll(dir / "b.dat", "old");
  MakeReadOnly(dir / "a.dat");
  const std::string source = (dir / "a.dat").string();
  EXPECT_EQ(MessageOf<EFCantMove>([&] { RelocateFile(source, (dir / "b.dat").string()); }),
            "Cannot move file " + source);
  EXPECT_EQ(Text(ReadAll(dir / "a.dat")), "new");
  EXPECT_EQ(Text(ReadAll(dir / "b.dat")), "old");
}

TEST(RelocateFile, MissingSourceRaisesOpenError) {
  TempDir dir;
  const std::string source = (dir / "gone.dat").string();
  EXPECT_EQ(MessageOf<EFOpenError>([&] { RelocateFile(source, (dir / "b.dat").string()); }),
            "Datei " + source +
                " kann nicht ge\xF6"
                "ffnet werden");
  EXPECT_FALSE(fs::exists(dir / "b.dat"));
}

#if !defined(_WIN32)  // a second file system at /dev/shm is a POSIX matter
TEST(RelocateFile, MovesAcrossFileSystems) {
  std::string shmPattern = "/dev/shm/vt2test-XXXXXX";
  TempDir dir;
  struct stat shm {};
  struct stat tmp {};
  if (stat("/dev/shm", &shm) != 0 || stat(dir.str().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev || mkdtemp(shmPattern.data()) == nullptr)
    GTEST_SKIP() << "no second file system at hand";
  const fs::path other(shmPattern);
  const std::string data = Pattern(20000);
  WriteAll(other / "a.dat", data);
  RelocateFile((other / "a.dat").string(), (dir / "a.dat").string());
  const bool sourceLeft = fs::exists(other / "a.dat");
  fs::remove_all(other);
  EXPECT_FALSE(sourceLeft);
  EXPECT_EQ(Text(ReadAll(dir / "a.dat")), data);
}
#endif

TEST(FileHasAttributes, TrueOnlyWhenEveryBitIsSet) {
  TempDir dir;
  WriteAll(dir / "plain.txt", "x");
  WriteAll(dir / "ro.txt", "x");
  MakeReadOnly(dir / "ro.txt");
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::uint16_t bits;
    bool expected;
  };
  const Case cases[] = {
      {"plain.txt", 0, true},
      {"missing.txt", 0, false},
      {"plain.txt", plat::kAttrReadOnly, false},
      {"ro.txt", plat::kAttrReadOnly, true},
      {"ro.txt", plat::kAttrReadOnly | plat::kAttrDirectory, false},
      {"folder", plat::kAttrDirectory, true},
      {"plain.txt", plat::kAttrDirectory, false},
      {"missing.txt", plat::kAttrReadOnly, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileHasAttributes((dir / c.name).string(), c.bits), c.expected)
        << c.name << " bits " << c.bits;
  }
}

// Records the texts handed to the launcher and refuses the launch, so nothing is started.
class LaunchRecorder : public plat::FaultHook {
 public:
  plat::ErrorCode Before(plat::Operation operation, std::string_view path) override {
    if (operation != plat::Operation::Launch) return plat::kOk;
    launched.emplace_back(path);
    return plat::kAccessDenied;
  }
  std::vector<std::string> launched;
};

TEST(OpenWithShell, PassesALongFileNameWhole) {
  const std::string folder = "C:\\" + std::string(120, 'g') + "\\Veltragon 2";
  const std::string file = folder + "\\vt2.exe";
  LaunchRecorder recorder;
  {
    ScopedHook hooked(recorder);
    OpenWithShell(file, "", folder, 1);
  }
  ASSERT_EQ(recorder.launched.size(), 1U);
  EXPECT_EQ(recorder.launched[0], file);
}

}  // namespace
}  // namespace fileservices
