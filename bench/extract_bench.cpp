// ExtractByName(archive, folder, "*.*") against bsdtar -xf of the same archive, each into an
// empty folder, on three archives made when the benchmark runs (bench/bench_support.h): one
// text-like member of 100 MiB, one binary-like member of 100 MiB, and 20,003 small files (200 to
// 2,999 bytes) in 250 folders of 80 and 3 at the top, as tools/make_many_files_zip.py lays them
// out, all deflated by zlib at level 6. Timed by the wall clock from start to end (bsdtar is a
// process of its own); emptying the folder before each run is not timed.
//
// Beside them, the floors that no extraction can go below, on the same bytes in the same kind of
// folder: "FloorDecode" decodes a large member from memory to memory (libdeflate's one-shot
// decompression where installed, else zlib's), "FloorWrite" writes its decoded bytes to a new
// file, and "FloorWriteTree" writes the small files' decoded bytes as the tree they make with
// nothing but mkdir, open, write and close.
//
// And ExtractByName alone of 40,000 and of 100,000 small stored files in one folder over
// the same files extracted before (untimed): each member then replaces a file in a folder too
// large to look through for each name, so the cost must stay linear in the member count.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_support.h"
#include "tests/support/engine/ZipWriter.h"

#include "unzip/Unzip.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargeMember = 100u << 20;
constexpr int kTreeFolders = 250;
constexpr int kFilesPerFolder = 80;

// A file of an archive as it is decoded: its path below the destination ('/' separators).
struct DecodedFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

struct Archive {
  std::string name;
  std::string path;
  std::int32_t files = 0;
  // The members as they are decoded, for the floors: a large member's raw deflate stream with its
  // bytes, or the small files.
  std::vector<std::uint8_t> stream;
  std::vector<DecodedFile> decoded;
};

const std::string& Scratch() {
  static const std::string folder = bench_support::ScratchFolder("extract");
  return folder;
}

Archive WriteArchive(const std::string& name, const testing_support::ZipArchivePlan& plan) {
  Archive archive;
  archive.name = name;
  archive.path = Scratch() + "/" + name + ".zip";
  archive.files = static_cast<std::int32_t>(plan.members.size());
  bench_support::WriteFile(archive.path, testing_support::WriteZip(plan));
  return archive;
}

Archive LargeMember(const std::string& name, const std::string& member,
                    std::vector<std::uint8_t> content) {
  testing_support::ZipArchivePlan plan;
  plan.members.push_back(bench_support::DeflatedMember(member, content));
  Archive archive = WriteArchive(name, plan);
  archive.stream = std::move(plan.members.front().data);
  archive.decoded.push_back({member, std::move(content)});
  return archive;
}

const Archive& TextMember() {
  static const Archive archive =
      LargeMember("text", "Text/large.txt", bench_support::TextLike(kLargeMember));
  return archive;
}

const Archive& BinaryMember() {
  static const Archive archive =
      LargeMember("binary", "Data/large.bin", bench_support::BinaryLike(kLargeMember));
  return archive;
}

const Archive& ManyFiles() {
  static const Archive archive = [] {
    std::mt19937 random(12);
    std::vector<DecodedFile> files;
    for (const char* name : {"readme.txt", "Qorvane.ini", "credits.txt"})
      files.push_back({name, bench_support::SmallFileContent(random)});
    for (int folder = 0; folder < kTreeFolders; ++folder) {
      for (int number = 0; number < kFilesPerFolder; ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "Data/Set%03d/file%05d.dat", folder,
                      folder * kFilesPerFolder + number);
        files.push_back({name, bench_support::SmallFileContent(random)});
      }
    }
    testing_support::ZipArchivePlan plan;
    for (const DecodedFile& file : files)
      plan.members.push_back(bench_support::DeflatedMember(file.name, file.bytes));
    Archive made = WriteArchive("files", plan);
    made.decoded = std::move(files);
    return made;
  }();
  return archive;
}

// count files of 64 bytes in one folder, stored.
Archive OneFolder(int count) {
  testing_support::ZipArchivePlan plan;
  const std::vector<std::uint8_t> bytes(64, 'x');
  for (int i = 0; i < count; ++i) {
    testing_support::ZipMember member;
    member.name = "Many/entry" + std::to_string(i) + ".dat";
    member.data = bytes;
    plan.members.push_back(std::move(member));
  }
  return WriteArchive("one-folder-" + std::to_string(count), plan);
}

const Archive& OneFolderOf40000() {
  static const Archive archive = OneFolder(40000);
  return archive;
}

const Archive& OneFolderOf100000() {
  static const Archive archive = OneFolder(100000);
  return archive;
}

using ArchiveSource = const Archive& (*)();

// An empty folder for one tool's output.
std::string EmptyFolder(const Archive& archive, const char* tool) {
  const fs::path folder = fs::path(Scratch()) / (archive.name + "-" + tool);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder.string();
}

void BM_ExtractByName(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  bench_report::TimeInFreshFolders(
      state, [&] { return EmptyFolder(archive, "engine"); },
      [&](const std::string& folder) {
        return unzip::ExtractByName(bench_support::WindowsForm(archive.path).c_str(),
                                    bench_support::WindowsForm(folder).c_str(),
                                    "*.*") == archive.files;
      },
      "ExtractByName did not extract every member");
}

// Each folder is filled by an untimed extraction first.
void BM_ExtractOverExisting(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  const std::string archivePath = bench_support::WindowsForm(archive.path);
  const auto extract = [&](const std::string& folder) {
    return unzip::ExtractByName(archivePath.c_str(), folder.c_str(), "*.*") == archive.files;
  };
  bench_report::TimeInFreshFolders(
      state,
      [&] {
        const std::string folder = bench_support::WindowsForm(EmptyFolder(archive, "over"));
        return extract(folder) ? folder : std::string();
      },
      [&](const std::string& folder) { return !folder.empty() && extract(folder); },
      "ExtractByName did not extract every member");
}

void BM_Bsdtar(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  bench_report::TimeInFreshFolders(
      state, [&] { return EmptyFolder(archive, "bsdtar"); },
      [&](const std::string& folder) { return bench_support::Bsdtar(archive.path, folder); },
      "bsdtar failed");
}

// Decodes a large member's stream from memory into memory, as fast as this machine's best
// decoder does.
bool DecodeInMemory(const Archive& archive, std::vector<std::uint8_t>& output) {
#ifdef VT2_HAVE_LIBDEFLATE
  return bench_support::LibdeflateInMemory(archive.stream, output);
#else
  return bench_support::ZlibInMemory(archive.stream, output);
#endif
}

void BM_FloorDecode(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  std::vector<std::uint8_t> output(archive.decoded.front().bytes.size());
  for (auto _ : state) {
    if (!DecodeInMemory(archive, output)) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(output.data());
  }
}

// Writes bytes to a new file: open, a write per MiB, close.
bool WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  constexpr std::size_t kPiece = 1u << 20;
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    ok = write(fd, bytes.data() + at, n) == static_cast<ssize_t>(n);
  }
  return close(fd) == 0 && ok;
}

void BM_FloorWrite(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  bench_report::TimeInFreshFolders(
      state, [&] { return EmptyFolder(archive, "floor"); },
      [&](const std::string& folder) {
        return WriteNewFile(folder + "/large", archive.decoded.front().bytes);
      },
      "writing failed");
}

// The tree of the decoded files, each folder made once before its first file.
bool WriteTree(const std::string& root, const std::vector<DecodedFile>& files) {
  std::string lastFolder;
  for (const DecodedFile& file : files) {
    const std::size_t slash = file.name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.name.substr(0, slash);
    if (!folder.empty() && folder != lastFolder) {
      // Each folder of its path, from the top; those that exist are left.
      for (std::size_t end = folder.find('/');; end = folder.find('/', end + 1)) {
        const std::string path = root + "/" + folder.substr(0, end);
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (end == std::string::npos) break;
      }
      lastFolder = folder;
    }
    if (!WriteNewFile(root + "/" + file.name, file.bytes)) return false;
  }
  return true;
}

void BM_FloorWriteTree(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  bench_report::TimeInFreshFolders(
      state, [&] { return EmptyFolder(archive, "floor"); },
      [&](const std::string& folder) { return WriteTree(folder, archive.decoded); },
      "writing the tree failed");
}

BENCHMARK_CAPTURE(BM_ExtractByName, text, TextMember)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_Bsdtar, text, TextMember)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_ExtractByName, binary, BinaryMember)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_Bsdtar, binary, BinaryMember)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_ExtractByName, files, ManyFiles)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_Bsdtar, files, ManyFiles)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_ExtractOverExisting, one_folder_40000, OneFolderOf40000)
    ->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_ExtractOverExisting, one_folder_100000, OneFolderOf100000)
    ->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_FloorDecode, text, TextMember)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_FloorWrite, text, TextMember)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_FloorDecode, binary, BinaryMember)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_FloorWrite, binary, BinaryMember)->Apply(bench_report::ByWallClock);
BENCHMARK_CAPTURE(BM_FloorWriteTree, files, ManyFiles)->Apply(bench_report::ByWallClock);

const char* Described(const std::string& row) {
  return row == "text"     ? "100 MiB text-like member"
         : row == "binary" ? "100 MiB binary-like member"
                           : "20,003 files";
}

void PrintRatios(const bench_report::KeepingReporter& reporter) {
  const auto time = [&](const char* benchmark, const std::string& row) {
    return reporter.RealTime(std::string("BM_") + benchmark + "/" + row);
  };
  std::printf("\nExtraction time in ms (wall clock), ExtractByName / bsdtar -xf:\n");
  std::string summary = "ExtractByName / bsdtar -xf, time:";
  for (const std::string row : {"text", "binary", "files"}) {
    const auto ours = time("ExtractByName", row);
    const auto peer = time("Bsdtar", row);
    if (!ours || !peer) continue;
    std::printf("%-27s ExtractByName %8.0f   bsdtar %8.0f   ratio %.2f\n", Described(row), *ours,
                *peer, *ours / *peer);
    summary += bench_support::Format("  %.2fx %s", *ours / *peer, row.c_str());
  }
  bench_support::AddToSummary(summary + "   (target <= 0.7x)");

  const auto small = reporter.RealTime("BM_ExtractOverExisting/one_folder_40000");
  const auto large = reporter.RealTime("BM_ExtractOverExisting/one_folder_100000");
  if (small && large) {
    std::printf("Over existing files in one folder: 40,000 %8.0f   100,000 %8.0f   ratio %.2f\n",
                *small, *large, *large / *small);
    bench_support::AddToSummary(bench_support::Format(
        "100,000 / 40,000 files over existing ones in one folder, time: %.2fx   "
        "(linear 2.5x, target <= 3x)",
        *large / *small));
  }

  // The floors: decoding and writing a large member's bytes, writing the small files' tree.
  std::printf("\nExtraction time in ms (wall clock) against the floors:\n");
  summary = "ExtractByName / floors, time:";
  for (const std::string row : {"text", "binary"}) {
    const auto ours = time("ExtractByName", row);
    const auto decode = time("FloorDecode", row);
    const auto write = time("FloorWrite", row);
    if (!ours || !decode || !write) continue;
    const double ratio = *ours / (*decode + *write);
    std::printf("%-27s ExtractByName %8.0f   decoding %6.0f + writing %6.0f   ratio %.2f\n",
                Described(row), *ours, *decode, *write, ratio);
    summary += bench_support::Format("  %.2fx %s (decode + write)", ratio, row.c_str());
  }
  const auto ours = time("ExtractByName", "files");
  const auto tree = time("FloorWriteTree", "files");
  if (ours && tree) {
    std::printf("%-27s ExtractByName %8.0f   writing the tree %6.0f   ratio %.2f\n",
                Described("files"), *ours, *tree, *ours / *tree);
    summary += bench_support::Format("  %.2fx files (write tree)", *ours / *tree);
  }
  bench_support::AddToSummary(summary + "   (target <= 1.3x, files <= 1.4x)");
}

}  // namespace

int main(int argc, char** argv) {
  const int exitCode = bench_report::RunAndReport(argc, argv, 3, PrintRatios);
  fs::remove_all(Scratch());
  return exitCode;
}
