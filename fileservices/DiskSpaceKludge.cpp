#include "fileservices/DiskSpaceKludge.h"

#include <limits>

#include "platform/os/Os.h"

namespace fileservices {
namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kMaxCount : product;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// nullptr is the current folder's file system. A drive root ("C:\") goes to the OS layer, which
// knows whether there are drives; a text with a colon after anything but a letter ("\:\", what a
// drive number beyond Z: gives) names no drive at all.
bool SpaceOfRoot(const char* root, plat::SpaceFigures& figures) {
  if (root == nullptr) return plat::SpaceOf(plat::CurrentFolder(), figures) == plat::kOk;
  const std::string path(root);
  if (path.empty() || (path.size() >= 2 && path[1] == ':' && !IsLetter(path[0]))) return false;
  return plat::SpaceOf(path, figures) == plat::kOk;
}

long double FreeBytesOf(const char* root) {
  std::uint64_t available = 0;
  std::uint64_t total = 0;
  if (FreeSpaceQuery(root, &available, &total, nullptr) == 0) return -1.0L;
  return static_cast<long double>(available);
}

}  // namespace

FreeSpaceQueryFn FreeSpaceQuery = FreeSpaceByBytes;

void BindFreeSpaceQuery() {
  FreeSpaceQuery = FreeSpaceByBytes;
}

int FreeSpaceByBytes(const char* root, std::uint64_t* availableToCaller, std::uint64_t* totalBytes,
                     std::uint64_t* totalFreeBytes) {
  plat::SpaceFigures figures;
  if (!SpaceOfRoot(root, figures)) return 0;
  const std::uint64_t available = SaturatingProduct(figures.availBlocks, figures.blockSize);
  if (availableToCaller != nullptr) *availableToCaller = available;
  if (totalBytes != nullptr)
    *totalBytes = SaturatingProduct(figures.totalBlocks, figures.blockSize);
  // statvfs's free blocks for the superuser are not among the layer's figures; the space left to
  // the caller is the best figure for the whole free space as well.
  if (totalFreeBytes != nullptr) *totalFreeBytes = available;
  return 1;
}

int FreeSpaceByClusters(const char* root, std::uint64_t* availableToCaller,
                        std::uint64_t* totalBytes, std::uint64_t* /*totalFreeBytes*/) {
  plat::SpaceFigures figures;
  if (!SpaceOfRoot(root, figures)) return 0;
  if (figures.blockSize > std::numeric_limits<std::uint32_t>::max()) return 0;
  // A file system block is the cluster here, of one sector of the block size.
  ClusterFigures clusters;
  clusters.sectorsPerCluster = 1;
  clusters.bytesPerSector = static_cast<std::uint32_t>(figures.blockSize);
  clusters.freeClusters = figures.availBlocks;
  clusters.totalClusters = figures.totalBlocks;
  const SpaceBytes space = ClusterSpace(clusters);
  if (availableToCaller != nullptr) *availableToCaller = space.available;
  if (totalBytes != nullptr) *totalBytes = space.total;
  return 1;
}

SpaceBytes ClusterSpace(const ClusterFigures& figures) {
  const std::uint64_t bytesPerCluster =
      std::uint64_t{figures.sectorsPerCluster} * std::uint64_t{figures.bytesPerSector};
  return SpaceBytes{SaturatingProduct(figures.freeClusters, bytesPerCluster),
                    SaturatingProduct(figures.totalClusters, bytesPerCluster)};
}

long double DriveFreeBytes(std::uint8_t drive) {
  if (drive == 0) return FreeBytesOf(nullptr);
  const char root[4] = {static_cast<char>(0x40 + drive), ':', '\\', '\0'};
  return FreeBytesOf(root);
}

long double FolderFreeBytes(const std::string& folder) {
  if (folder.empty()) return -1.0L;
  return FreeBytesOf(folder.c_str());
}

}  // namespace fileservices
