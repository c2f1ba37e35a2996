// Installations against bsdtar -xf of the same archive, and what each installation made durable
// (its flushes, folder syncs and file-system syncs, counted and timed), on three kits:
// - "large": 5,000 files of 20 to 60 KB in 50 folders;
// - "small10k" and "small40k": 10,000 and 40,000 small files (200 to 2,999 bytes) in 1,000
//   folders, listed folder by folder as tools/make_many_files_zip.py lays them out. Their ratio
//   shows whether the time grows with the file count alone;
// - "spread40k": the 40,000 small files with each folder's files spread over the whole manifest
//   (file i in folder i modulo 1,000), so that every batch of lines reaches every folder.
//
// "InstallRun" is the installer's own run as "Installation beginnen" starts it, on the headless
// window: the checks, then the backup of the game's files (every fifth one exists in the game
// folder), a batch of lines at a time with its journal and record lines flushed to the disk once
// and the folders its moves changed synced, and one extraction by name for every line, which
// looks its member up in the archive's kept central directory. "Bsdtar" extracts the same archive
// into an empty folder in one pass. Both are timed from start to end on real files; setting up
// the game folder is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/vt2qor.h"
#include "bench/bench_report.h"
#include "bench/bench_support.h"
#include "fileservices/DiskSpaceKludge.h"
#include "platform/msg/Msg.h"
#include "platform/os/Os.h"
#include "platform/ui/Headless.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/ZipWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOriginalEvery = 5;
constexpr int kRuns = 3;

// Release 1.05 of vt2.exe as the release check knows it: its size, and the UTF-16LE text
// "Release" (less its last zero byte) at a fixed offset.
constexpr std::uintmax_t kReleaseSize = 2719775;
constexpr std::streamoff kMarkerOffset = 2065840;
constexpr char kMarker[] = "R\0e\0l\0e\0a\0s\0e";

std::string WindowsForm(const fs::path& path) {
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Text of 20 to 60 KB (about 200 MB for a kit of 5,000 files) from a small vocabulary: it
// compresses about as game scripts and tables do.
std::vector<std::uint8_t> LargeContent(std::mt19937& random) {
  static const char* const kWords[] = {"unit ", "tile ", "map ", "0x1F ", "spawn ", "wave ",
                                       "= ",    "12 ",   "255 ", "\r\n",  "{ ",     "} "};
  std::string text;
  const std::size_t size = 20480 + random() % 40960;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A kit's shape: how many files, in how many folders, in which order, and what they hold.
struct KitShape {
  int files;
  int folders;
  bool spread;  // file i in folder i modulo folders; else folder by folder
  std::vector<std::uint8_t> (*content)(std::mt19937&);

  int FolderOf(int i) const { return spread ? i % folders : i / (files / folders); }
};

constexpr KitShape kLarge = {5000, 50, true, LargeContent};
constexpr KitShape kSmall10k = {10000, 1000, false, bench_support::SmallFileContent};
constexpr KitShape kSmall40k = {40000, 1000, false, bench_support::SmallFileContent};
constexpr KitShape kSpread40k = {40000, 1000, true, bench_support::SmallFileContent};

// The installer's folder (program path, manifest, archive) and the files of the kit.
struct Kit {
  testing_support::TempDir temp;
  fs::path installer = temp.path() / "installer";
  fs::path archive = installer / "vt2qor.zip";
  std::vector<std::string> names;

  explicit Kit(const KitShape& shape) {
    fs::create_directories(installer);
    std::mt19937 random(7);
    testing_support::ZipArchivePlan plan;
    std::string manifest = "0\r\n";
    for (int i = 0; i < shape.files; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Data/Set%03d/file%05d.dat", shape.FolderOf(i), i);
      names.push_back(name);
      plan.members.push_back(bench_support::DeflatedMember(names.back(), shape.content(random)));
      std::string line = names.back();
      std::replace(line.begin(), line.end(), '/', '\\');
      manifest += line + "\r\n";
    }
    const std::vector<std::uint8_t> bytes = testing_support::WriteZip(plan);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(installer / "files.qor", std::ios::binary) << manifest;
    // A kit is installed some time after it was unpacked. The engine trusts its kept directory
    // of an archive only once the archive's last write is seconds old (a write within the file
    // system's time grain could leave the stamp unchanged), so a just-written archive would be
    // read again for every line.
    fs::last_write_time(archive, fs::last_write_time(archive) - std::chrono::minutes(1));
  }

  // A game folder with the release executable and every fifth file of the kit as an original.
  fs::path FreshGame() const {
    const fs::path game = temp.path() / "game";
    fs::remove_all(game);
    fs::remove(installer / "vt2qor.ini");
    fs::create_directories(game);
    {
      std::ofstream executable(game / "vt2.exe", std::ios::binary);
      executable.seekp(kMarkerOffset);
      executable.write(kMarker, sizeof kMarker - 1);
    }
    fs::resize_file(game / "vt2.exe", kReleaseSize);
    for (std::size_t i = 0; i < names.size(); i += kOriginalEvery) {
      fs::create_directories((game / names[i]).parent_path());
      std::ofstream(game / names[i], std::ios::binary) << "original " << i;
    }
    return game;
  }
};

const Kit& LargeKit() {
  static const Kit kit(kLarge);
  return kit;
}
const Kit& SmallKit10k() {
  static const Kit kit(kSmall10k);
  return kit;
}
const Kit& SmallKit40k() {
  static const Kit kit(kSmall40k);
  return kit;
}
const Kit& SpreadKit40k() {
  static const Kit kit(kSpread40k);
  return kit;
}
using KitSource = const Kit& (*)();

// Counts what an installation makes durable: file flushes (the journals and the record), folder
// syncs (the folders the originals arrived in and left) and file-system syncs (the run's files at
// its end), and the time each kind takes: from the operation's start to the next operation's.
struct DurabilityCounter : plat::FaultHook {
  using Clock = std::chrono::steady_clock;
  int counts[3] = {};
  double seconds[3] = {};
  int pending = -1;  // the kind of the operation under way, if it is one of the three
  Clock::time_point started;

  static int KindOf(plat::Operation operation) {
    switch (operation) {
      case plat::Operation::Flush:
        return 0;
      case plat::Operation::SyncFolder:
        return 1;
      case plat::Operation::SyncFileSystem:
        return 2;
      default:
        return -1;
    }
  }
  void Close() {
    if (pending >= 0)
      seconds[pending] += std::chrono::duration<double>(Clock::now() - started).count();
    pending = -1;
  }
  plat::ErrorCode Before(plat::Operation operation, std::string_view) override {
    Close();
    pending = KindOf(operation);
    if (pending >= 0) {
      ++counts[pending];
      started = Clock::now();
    }
    return plat::kOk;
  }
};

// What each kit's installations made durable, by the kit's name.
std::map<std::string, DurabilityCounter> durability;

void InstallRun(benchmark::State& state, KitSource source, const char* name) {
  const Kit& kit = source();
  fileservices::BindFreeSpaceQuery();
  DurabilityCounter& counter = durability[name];
  counter = DurabilityCounter{};
  plat::SetFaultHook(&counter);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path game = kit.FreshGame();
    ui::HeadlessBackend backend;
    msg::Hooks hooks;
    hooks.pumpMessages = [&backend](std::intptr_t) { backend.PumpMessages(); };
    hooks.keyDown = [&backend](int key) { return backend.KeyDown(key); };
    msg::SetHooks(std::move(hooks));
    app::TForm1 form(backend, WindowsForm(kit.installer / "vt2qor.exe"));
    backend.Activate(form);
    form.install();
    backend.AnswerOpenDialog(WindowsForm(game / "vt2.exe"));
    form.getdirectory();
    state.ResumeTiming();

    form.startinst();
    counter.Close();

    state.PauseTiming();
    const bool installed = form.Button10.Visible && backend.TakeBoxes().size() == 1 &&
                           fs::exists(game / kit.names.back()) &&
                           fs::exists(game / "qorbackup" / kit.names.front());
    msg::ResetHooks();
    if (!installed) state.SkipWithError("the installation did not complete");
    state.ResumeTiming();
  }
  plat::SetFaultHook(nullptr);
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(kit.names.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  const char* const kinds[] = {"flushes", "folder syncs", "file-system syncs"};
  for (int kind = 0; kind < 3; ++kind) {
    state.counters[kinds[kind]] =
        benchmark::Counter(counter.counts[kind], benchmark::Counter::kAvgIterations);
  }
}

void Bsdtar(benchmark::State& state, KitSource source, const char*) {
  const Kit& kit = source();
  const fs::path out = kit.temp.path() / "bsdtar";
  const std::string archive = kit.archive.string();
  const std::string folder = out.string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();

    if (!bench_support::Bsdtar(archive, folder)) {
      state.SkipWithError("bsdtar failed");
      break;
    }
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(kit.names.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void Configure(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);
}

BENCHMARK_CAPTURE(InstallRun, large, LargeKit, "large")->Apply(Configure);
BENCHMARK_CAPTURE(Bsdtar, large, LargeKit, "large")->Apply(Configure);
BENCHMARK_CAPTURE(InstallRun, small10k, SmallKit10k, "small10k")->Apply(Configure);
BENCHMARK_CAPTURE(Bsdtar, small10k, SmallKit10k, "small10k")->Apply(Configure);
BENCHMARK_CAPTURE(InstallRun, small40k, SmallKit40k, "small40k")->Apply(Configure);
BENCHMARK_CAPTURE(Bsdtar, small40k, SmallKit40k, "small40k")->Apply(Configure);
BENCHMARK_CAPTURE(InstallRun, spread40k, SpreadKit40k, "spread40k")->Apply(Configure);

// What a kit's installations made durable, and its share of their time.
void PrintDurability(const char* name, const char* what, double runTime) {
  const DurabilityCounter& counter = durability[name];
  const double runs = kRuns;
  const double ms[3] = {counter.seconds[0] * 1000 / runs, counter.seconds[1] * 1000 / runs,
                        counter.seconds[2] * 1000 / runs};
  char line[256];
  std::snprintf(line, sizeof line,
                "Installation of %s, synced: %.0f flushes %.0f ms, %.0f folder syncs %.0f ms, "
                "%.0f file-system syncs %.0f ms: %.1f%% of the run   (target <= 10%%)",
                what, counter.counts[0] / runs, ms[0], counter.counts[1] / runs, ms[1],
                counter.counts[2] / runs, ms[2], (ms[0] + ms[1] + ms[2]) / runTime * 100);
  std::printf("%s\n", line);
  bench_support::AddToSummary(line);
}

void PrintRatios(const bench_report::KeepingReporter& reporter) {
  std::printf("\n");
  char line[256];
  const auto large = reporter.RealTime("InstallRun/large");
  const auto largePeer = reporter.RealTime("Bsdtar/large");
  if (large && largePeer) {
    std::printf(
        "Installing 5,000 files: installation run %.0f ms, bsdtar -xf %.0f ms, ratio %.2f\n",
        *large, *largePeer, *large / *largePeer);
    std::snprintf(line, sizeof line,
                  "Installation of 5,000 files / bsdtar -xf, time: %.2fx   (target <= 1.2x)",
                  *large / *largePeer);
    bench_support::AddToSummary(line);
    PrintDurability("large", "5,000 files", *large);
  }
  // Small files: each size against bsdtar, and the growth from 10,000 to 40,000 files.
  const auto small10k = reporter.RealTime("InstallRun/small10k");
  const auto small40k = reporter.RealTime("InstallRun/small40k");
  const auto peer10k = reporter.RealTime("Bsdtar/small10k");
  const auto peer40k = reporter.RealTime("Bsdtar/small40k");
  const auto spread40k = reporter.RealTime("InstallRun/spread40k");
  if (small10k && peer10k) {
    std::printf(
        "Installing 10,000 small files: installation run %.0f ms, bsdtar -xf %.0f ms, ratio "
        "%.2f\n",
        *small10k, *peer10k, *small10k / *peer10k);
    std::snprintf(line, sizeof line, "Installation of 10,000 small files / bsdtar -xf, time: %.2fx",
                  *small10k / *peer10k);
    bench_support::AddToSummary(line);
    PrintDurability("small10k", "10,000 small files", *small10k);
  }
  if (small40k && peer40k) {
    std::printf(
        "Installing 40,000 small files: installation run %.0f ms, bsdtar -xf %.0f ms, ratio "
        "%.2f\n",
        *small40k, *peer40k, *small40k / *peer40k);
    std::snprintf(line, sizeof line,
                  "Installation of 40,000 small files / bsdtar -xf, time: %.2fx   (target <= 1.0x)",
                  *small40k / *peer40k);
    bench_support::AddToSummary(line);
    PrintDurability("small40k", "40,000 small files", *small40k);
  }
  if (small10k && small40k) {
    std::snprintf(line, sizeof line,
                  "Installation time, 40,000 / 10,000 small files: %.2fx   (target <= 4.4x)",
                  *small40k / *small10k);
    std::printf("%s\n", line);
    bench_support::AddToSummary(line);
  }
  if (spread40k && peer40k) {
    std::printf(
        "Installing 40,000 small files, each folder's spread over the manifest: %.0f ms, "
        "ratio to bsdtar -xf %.2f\n",
        *spread40k, *spread40k / *peer40k);
    std::snprintf(line, sizeof line,
                  "Installation of 40,000 small files spread over the folders / bsdtar -xf, "
                  "time: %.2fx",
                  *spread40k / *peer40k);
    bench_support::AddToSummary(line);
    PrintDurability("spread40k", "40,000 spread small files", *spread40k);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_report::KeepingReporter reporter;
  if (!bench_report::RunBenchmarks(argc, argv, reporter, 1)) return 1;
  PrintRatios(reporter);
  return 0;
}
