// An installation of a kit of 5,000 files against bsdtar -xf of the same archive, and what the
// installation made durable (its flushes, folder syncs and file-system syncs, counted and timed).
//
// "InstallRun" is the installer's own run as "Installation beginnen" starts it, on the headless
// window: the checks, then the backup of the game's files (every fifth one exists in the game
// folder), a batch of lines at a time with its journal and record lines flushed to the disk once
// and the folders its moves changed synced, and one extraction by name for every line, which
// reads the archive's central directory again each time. "Bsdtar" extracts the
// same archive into an empty folder in one pass. Both are timed from start to end on real
// files; setting up the game folder is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

constexpr int kFiles = 5000;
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

std::string MemberName(int i) {
  return "Data/Set" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".dat";
}

// Text of 20 to 60 KB (about 200 MB for the whole kit) from a small vocabulary: it compresses
// about as game scripts and tables do.
std::string Content(std::mt19937& random) {
  static const char* const kWords[] = {"unit ", "tile ", "map ", "0x1F ", "spawn ", "wave ",
                                       "= ",    "12 ",   "255 ", "\r\n",  "{ ",     "} "};
  std::string text;
  const std::size_t size = 20480 + random() % 40960;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  return text;
}

// The installer's folder (program path, manifest, archive) and the files of the kit.
struct Kit {
  testing_support::TempDir temp;
  fs::path installer = temp.path() / "installer";
  fs::path archive = installer / "vt2qor.zip";
  std::vector<std::string> names;

  Kit() {
    fs::create_directories(installer);
    std::mt19937 random(7);
    testing_support::ZipArchivePlan plan;
    std::string manifest = "0\r\n";
    for (int i = 0; i < kFiles; ++i) {
      names.push_back(MemberName(i));
      const std::string content = Content(random);
      plan.members.push_back(bench_support::DeflatedMember(
          names.back(), std::vector<std::uint8_t>(content.begin(), content.end())));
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
    for (int i = 0; i < kFiles; i += kOriginalEvery) {
      fs::create_directories((game / names[i]).parent_path());
      std::ofstream(game / names[i], std::ios::binary) << "original " << i;
    }
    return game;
  }
};

const Kit& TheKit() {
  static const Kit kit;
  return kit;
}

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

DurabilityCounter durability;

void InstallRun(benchmark::State& state) {
  const Kit& kit = TheKit();
  fileservices::BindFreeSpaceQuery();
  durability = DurabilityCounter{};
  plat::SetFaultHook(&durability);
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
    durability.Close();

    state.PauseTiming();
    const bool installed = form.Button10.Visible && backend.TakeBoxes().size() == 1 &&
                           fs::exists(game / kit.names.back()) &&
                           fs::exists(game / "qorbackup" / kit.names.front());
    msg::ResetHooks();
    if (!installed) state.SkipWithError("the installation did not complete");
    state.ResumeTiming();
  }
  plat::SetFaultHook(nullptr);
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(kFiles),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  const char* const kinds[] = {"flushes", "folder syncs", "file-system syncs"};
  for (int kind = 0; kind < 3; ++kind) {
    state.counters[kinds[kind]] =
        benchmark::Counter(durability.counts[kind], benchmark::Counter::kAvgIterations);
  }
}

void Bsdtar(benchmark::State& state) {
  const Kit& kit = TheKit();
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
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(kFiles),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(InstallRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);
BENCHMARK(Bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);

void PrintRatio(const bench_report::KeepingReporter& reporter) {
  const auto ours = reporter.RealTime("InstallRun");
  const auto peer = reporter.RealTime("Bsdtar");
  if (!ours || !peer) return;
  std::printf("\nInstalling %d files: installation run %.0f ms, bsdtar -xf %.0f ms, ratio %.1f\n",
              kFiles, *ours, *peer, *ours / *peer);
  char line[160];
  std::snprintf(line, sizeof line,
                "Installation of %d files / bsdtar -xf, time: %.2fx   (target <= 1.2x)", kFiles,
                *ours / *peer);
  bench_support::AddToSummary(line);

  // What the run made durable, and its share of the run's time.
  const double runs = kRuns;
  const double ms[3] = {durability.seconds[0] * 1000 / runs, durability.seconds[1] * 1000 / runs,
                        durability.seconds[2] * 1000 / runs};
  std::snprintf(
      line, sizeof line,
      "Installation of %d files, synced: %.0f flushes %.0f ms, %.0f folder syncs %.0f ms, "
      "%.0f file-system syncs %.0f ms: %.1f%% of the run   (target <= 10%%)",
      kFiles, durability.counts[0] / runs, ms[0], durability.counts[1] / runs, ms[1],
      durability.counts[2] / runs, ms[2], (ms[0] + ms[1] + ms[2]) / *ours * 100);
  std::printf("%s\n", line);
  bench_support::AddToSummary(line);
}

}  // namespace

int main(int argc, char** argv) {
  bench_report::KeepingReporter reporter;
  if (!bench_report::RunBenchmarks(argc, argv, reporter, 1)) return 1;
  PrintRatio(reporter);
  return 0;
}
