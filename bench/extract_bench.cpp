// ExtractByName(archive, folder, "*.*") against bsdtar -xf of the same archive, each into an
// empty folder, on three archives made when the benchmark runs (bench/bench_support.h): one
// text-like member of 100 MiB, one binary-like member of 100 MiB, and 20,000 text-like files of
// 1 to 8 KiB in 50 folders, all deflated by zlib at level 6. Timed by the wall clock from start
// to end (bsdtar is a process of its own); emptying the folder before each run is not timed.
//
// Beside them, ExtractByName alone of 40,000 and of 100,000 small stored files in one folder over
// the same files extracted before (untimed): each member then replaces a file in a folder too
// large to look through for each name, so the cost must stay linear in the member count.
#include <benchmark/benchmark.h>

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
constexpr int kSmallFiles = 20000;

struct Archive {
  std::string name;
  std::string path;
  std::int32_t files = 0;
};

const std::string& Scratch() {
  static const std::string folder = bench_support::ScratchFolder("extract");
  return folder;
}

Archive WriteArchive(const std::string& name, const testing_support::ZipArchivePlan& plan) {
  Archive archive{name, Scratch() + "/" + name + ".zip",
                  static_cast<std::int32_t>(plan.members.size())};
  bench_support::WriteFile(archive.path, testing_support::WriteZip(plan));
  return archive;
}

const Archive& TextMember() {
  static const Archive archive = [] {
    testing_support::ZipArchivePlan plan;
    plan.members.push_back(
        bench_support::DeflatedMember("Text/large.txt", bench_support::TextLike(kLargeMember)));
    return WriteArchive("text", plan);
  }();
  return archive;
}

const Archive& BinaryMember() {
  static const Archive archive = [] {
    testing_support::ZipArchivePlan plan;
    plan.members.push_back(
        bench_support::DeflatedMember("Data/large.bin", bench_support::BinaryLike(kLargeMember)));
    return WriteArchive("binary", plan);
  }();
  return archive;
}

const Archive& ManyFiles() {
  static const Archive archive = [] {
    // One stream of text cut into files, so that they are alike as a game's scripts are.
    const std::vector<std::uint8_t> text = bench_support::TextLike(kSmallFiles * 8192, 3);
    std::mt19937 random(4);
    testing_support::ZipArchivePlan plan;
    std::size_t at = 0;
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::size_t size = 1024 + random() % 7169;
      if (at + size > text.size()) at = 0;
      const std::string name =
          "Data/Set" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".dat";
      plan.members.push_back(bench_support::DeflatedMember(
          name, std::vector<std::uint8_t>(text.begin() + static_cast<std::ptrdiff_t>(at),
                                          text.begin() + static_cast<std::ptrdiff_t>(at + size))));
      at += size;
    }
    return WriteArchive("files", plan);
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
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = EmptyFolder(archive, "engine");
    state.ResumeTiming();
    const std::int32_t extracted =
        unzip::ExtractByName(bench_support::WindowsForm(archive.path).c_str(),
                             bench_support::WindowsForm(folder).c_str(), "*.*");
    if (extracted != archive.files) {
      state.SkipWithError("ExtractByName did not extract every member");
      break;
    }
  }
}

void BM_ExtractOverExisting(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  const std::string archivePath = bench_support::WindowsForm(archive.path);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = bench_support::WindowsForm(EmptyFolder(archive, "over"));
    const bool filled =
        unzip::ExtractByName(archivePath.c_str(), folder.c_str(), "*.*") == archive.files;
    state.ResumeTiming();
    if (!filled ||
        unzip::ExtractByName(archivePath.c_str(), folder.c_str(), "*.*") != archive.files) {
      state.SkipWithError("ExtractByName did not extract every member");
      break;
    }
  }
}

void BM_Bsdtar(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = EmptyFolder(archive, "bsdtar");
    state.ResumeTiming();
    if (!bench_support::Bsdtar(archive.path, folder)) {
      state.SkipWithError("bsdtar failed");
      break;
    }
  }
}

void Configure(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

BENCHMARK_CAPTURE(BM_ExtractByName, text, TextMember)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Bsdtar, text, TextMember)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ExtractByName, binary, BinaryMember)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Bsdtar, binary, BinaryMember)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ExtractByName, files, ManyFiles)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Bsdtar, files, ManyFiles)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ExtractOverExisting, one_folder_40000, OneFolderOf40000)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ExtractOverExisting, one_folder_100000, OneFolderOf100000)->Apply(Configure);

void PrintRatios(const bench_report::KeepingReporter& reporter) {
  std::printf("\nExtraction time in ms (wall clock), ExtractByName / bsdtar -xf:\n");
  std::string summary = "ExtractByName / bsdtar -xf, time:";
  for (const char* name : {"text", "binary", "files"}) {
    const auto ours = reporter.RealTime(std::string("BM_ExtractByName/") + name);
    const auto peer = reporter.RealTime(std::string("BM_Bsdtar/") + name);
    if (!ours || !peer) continue;
    const char* what = name == std::string("text")     ? "100 MiB text-like member"
                       : name == std::string("binary") ? "100 MiB binary-like member"
                                                       : "20,000 files";
    std::printf("%-27s ExtractByName %8.0f   bsdtar %8.0f   ratio %.2f\n", what, *ours, *peer,
                *ours / *peer);
    char part[96];
    std::snprintf(part, sizeof part, "  %.2fx %s", *ours / *peer, name);
    summary += part;
  }
  bench_support::AddToSummary(summary + "   (target <= 0.7x)");

  const auto small = reporter.RealTime("BM_ExtractOverExisting/one_folder_40000");
  const auto large = reporter.RealTime("BM_ExtractOverExisting/one_folder_100000");
  if (small && large) {
    std::printf("Over existing files in one folder: 40,000 %8.0f   100,000 %8.0f   ratio %.2f\n",
                *small, *large, *large / *small);
    char line[128];
    std::snprintf(line, sizeof line,
                  "100,000 / 40,000 files over existing ones in one folder, time: %.2fx   "
                  "(linear 2.5x, target <= 3x)",
                  *large / *small);
    bench_support::AddToSummary(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_report::KeepingReporter reporter;
  const bool ran = bench_report::RunBenchmarks(argc, argv, reporter, 3);
  if (ran) PrintRatios(reporter);
  fs::remove_all(Scratch());
  return ran ? 0 : 1;
}
