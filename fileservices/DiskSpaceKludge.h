// Free disk space: one query chosen at start-up, and the figures the installation's space check
// compares against the manifest.
#pragma once

#include <cstdint>
#include <string>

namespace fileservices {

// The form of the free-space query: root is a folder of the file system to ask about (nullptr
// for the current folder's); total free may be nullptr. Returns nonzero on success; the figures
// are meaningful only then.
using FreeSpaceQueryFn = int (*)(const char* root, std::uint64_t* availableToCaller,
                                 std::uint64_t* totalBytes, std::uint64_t* totalFreeBytes);

// The bound query. Bound to the best query the system offers by BindFreeSpaceQuery.
extern FreeSpaceQueryFn FreeSpaceQuery;

// Binds FreeSpaceQuery once at start-up: the byte-count query of the file system (statvfs),
// or FreeSpaceByClusters when that is not available.
void BindFreeSpaceQuery();

// The byte-count query: bytes left to the caller and the file system's size, as 64-bit counts.
// A drive root ("C:\") fails where the system has no drives (POSIX); a text whose second
// character is ':' after anything but a letter fails everywhere.
int FreeSpaceByBytes(const char* root, std::uint64_t* availableToCaller, std::uint64_t* totalBytes,
                     std::uint64_t* totalFreeBytes);

// The fallback: the same figures computed from cluster counts and cluster size
// (ClusterSpace). Leaves totalFreeBytes untouched.
int FreeSpaceByClusters(const char* root, std::uint64_t* availableToCaller,
                        std::uint64_t* totalBytes, std::uint64_t* totalFreeBytes);

// Cluster counts as a file system reports them, and the byte figures made from them.
struct ClusterFigures {
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint64_t freeClusters = 0;
  std::uint64_t totalClusters = 0;
};
struct SpaceBytes {
  std::uint64_t available = 0;
  std::uint64_t total = 0;
};
// Bytes per cluster times each cluster count, without wrapping: counts are unsigned, and a
// product beyond 64 bits gives the largest 64-bit count.
SpaceBytes ClusterSpace(const ClusterFigures& figures);

// Free bytes left to the caller on a drive: 0 the current drive (the current folder's file
// system), 1 = A:, 2 = B:, 3 = C:, ... The result is a whole number, or -1 when the query
// fails; on a system without drive letters (POSIX) every drive but 0 gives -1.
long double DriveFreeBytes(std::uint8_t drive);

// Free bytes left to the caller on the file system that holds folder, or -1 when the query
// fails (also for an empty folder text). This is the installation's space check here.
long double FolderFreeBytes(const std::string& folder);

}  // namespace fileservices
