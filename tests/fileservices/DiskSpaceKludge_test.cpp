#include "fileservices/DiskSpaceKludge.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <limits>
#include <string>

#include "tests/fileservices/FileTestHelpers.h"
#include "tests/support/TempDir.h"

namespace fileservices {
namespace {

using fileservices_test::ScopedHook;
using testing_support::TempDir;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Other processes write to the same disks while a test runs; free figures may move this much.
constexpr long double kDrift = 256.0L * 1024 * 1024;

struct StatvfsBytes {
  long double available;
  std::uint64_t total;
};
StatvfsBytes Statvfs(const std::string& path) {
  struct statvfs figures {};
  EXPECT_EQ(statvfs(path.c_str(), &figures), 0) << path;
  return {static_cast<long double>(figures.f_bavail) * figures.f_frsize,
          static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize};
}

// Binds a query for the life of the object.
class ScopedQuery {
 public:
  explicit ScopedQuery(FreeSpaceQueryFn query) : previous_(FreeSpaceQuery) {
    FreeSpaceQuery = query;
  }
  ~ScopedQuery() { FreeSpaceQuery = previous_; }
  ScopedQuery(const ScopedQuery&) = delete;
  ScopedQuery& operator=(const ScopedQuery&) = delete;

 private:
  FreeSpaceQueryFn previous_;
};

// Makes a folder current for the life of the object.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : previous_(plat::CurrentFolder()) {
    EXPECT_EQ(plat::SetCurrentFolder(folder), plat::kOk);
  }
  ~ScopedCurrentFolder() { plat::SetCurrentFolder(previous_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::string previous_;
};

TEST(ClusterSpace, MultipliesWithoutWrapping) {
  struct Case {
    ClusterFigures figures;
    SpaceBytes expected;
  };
  const Case cases[] = {
      {{8, 512, 1000, 2000}, {4096000, 8192000}},
      {{0, 512, 1000, 2000}, {0, 0}},
      // Counts at and above 2^31 stay positive.
      {{1, 4096, 0x80000000U, 0xFFFFFFFFU}, {0x80000000ULL * 4096, 0xFFFFFFFFULL * 4096}},
      // A cluster of 2^32 bytes does not overflow into 0.
      {{0x10000, 0x10000, 3, 5}, {3ULL << 32, 5ULL << 32}},
      // The largest cluster size on record counts; products past 64 bits saturate.
      {{0xFFFFFFFFU, 0xFFFFFFFFU, 1, 2}, {0xFFFFFFFE00000001ULL, kMax}},
      {{1, 1, kMax, kMax}, {kMax, kMax}},
      {{1, 2, 1ULL << 63, (1ULL << 62) + 1}, {kMax, (1ULL << 63) + 2}},
  };
  for (const Case& c : cases) {
    const SpaceBytes got = ClusterSpace(c.figures);
    EXPECT_EQ(got.available, c.expected.available)
        << c.figures.sectorsPerCluster << " x " << c.figures.bytesPerSector;
    EXPECT_EQ(got.total, c.expected.total)
        << c.figures.sectorsPerCluster << " x " << c.figures.bytesPerSector;
  }
}

TEST(FreeSpace, FolderFiguresMatchStatvfsWithEitherQuery) {
  TempDir dir;
  for (const FreeSpaceQueryFn query : {FreeSpaceByBytes, FreeSpaceByClusters}) {
    const StatvfsBytes before = Statvfs(dir.str());
    std::uint64_t available = 0;
    std::uint64_t total = 0;
    ASSERT_NE(query(dir.str().c_str(), &available, &total, nullptr), 0);
    const StatvfsBytes after = Statvfs(dir.str());
    EXPECT_EQ(total, before.total);
    EXPECT_GE(available, std::min(before.available, after.available) - kDrift);
    EXPECT_LE(available, std::max(before.available, after.available) + kDrift);

    ScopedQuery bound(query);
    const long double free = FolderFreeBytes(dir.str());
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(after.available),
                static_cast<double>(kDrift));
  }
}

TEST(FreeSpace, ClusterQueryLeavesTotalFreeUntouched) {
  TempDir dir;
  std::uint64_t available = 0;
  std::uint64_t total = 0;
  std::uint64_t totalFree = 12345;
  ASSERT_NE(FreeSpaceByClusters(dir.str().c_str(), &available, &total, &totalFree), 0);
  EXPECT_EQ(totalFree, 12345U);
}

TEST(FreeSpace, DriveZeroIsTheCurrentFolder) {
  TempDir dir;
  ScopedCurrentFolder current(dir.str());
  const long double free = DriveFreeBytes(0);
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(Statvfs(dir.str()).available),
              static_cast<double>(kDrift));
}

TEST(FreeSpace, FailedQueriesGiveMinusOne) {
  TempDir dir;
  // Drive letters name no file system here; 28 is the backslash a network path gives.
  for (const int drive : {1, 3, 26, 27, 28, 255}) {
    EXPECT_EQ(DriveFreeBytes(static_cast<std::uint8_t>(drive)), -1.0L) << "drive " << drive;
  }
  EXPECT_EQ(FolderFreeBytes(""), -1.0L);
  EXPECT_EQ(FolderFreeBytes(dir.str() + "/missing/deeper"), -1.0L);
  EXPECT_EQ(FolderFreeBytes("C:\\Games\\VT2"), -1.0L);

  plat::FailNth refuse(plat::Operation::FreeSpace, 1, plat::kAccessDenied);
  ScopedHook hooked(refuse);
  EXPECT_EQ(FolderFreeBytes(dir.str()), -1.0L);
}

TEST(FreeSpace, BindChoosesTheByteCountQuery) {
  ScopedQuery bound(FreeSpaceByClusters);
  BindFreeSpaceQuery();
  EXPECT_EQ(FreeSpaceQuery, &FreeSpaceByBytes);
}

}  // namespace
}  // namespace fileservices
