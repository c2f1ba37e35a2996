// An installation of a kit of 5,000 files against bsdtar -xf of the same archive.
//
// "InstallRun" is the installer's own run as "Installation beginnen" starts it, on the headless
// window: the checks, then the backup of the game's files (every fifth one exists in the game
// folder), a batch of lines at a time with its journal and record lines flushed to the disk once
// and the folders its moves changed synced, and one extraction by name for every line, which
// reads the archive's central directory again each time. "Bsdtar" extracts the
// same archive into an empty folder in one pass. Both are timed from start to end on real
// files; setting up the game folder is not timed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/vt2qor.h"
#include "fileservices/DiskSpaceKludge.h"
#include "platform/msg/Msg.h"
#include "platform/os/Os.h"
#include "platform/ui/Headless.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/ZipWriter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 5000;
constexpr int kOriginalEvery = 5;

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

testing_support::ZipMember Deflated(std::string name, const std::string& content) {
  testing_support::ZipMember member;
  member.name = std::move(name);
  member.method = 8;
  member.size = static_cast<std::uint32_t>(content.size());
  member.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  z_stream stream{};
  // Raw deflate (RFC 1951), as a ZIP member holds it.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  member.data.resize(deflateBound(&stream, content.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = member.data.data();
  stream.avail_out = static_cast<uInt>(member.data.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  member.data.resize(stream.total_out);
  deflateEnd(&stream);
  return member;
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
      plan.members.push_back(Deflated(names.back(), Content(random)));
      std::string line = names.back();
      std::replace(line.begin(), line.end(), '/', '\\');
      manifest += line + "\r\n";
    }
    const std::vector<std::uint8_t> bytes = testing_support::WriteZip(plan);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(installer / "files.qor", std::ios::binary) << manifest;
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

// Counts what an installation makes durable: file flushes and folder syncs.
struct DurabilityCounter : plat::FaultHook {
  int flushes = 0;
  int folderSyncs = 0;
  plat::ErrorCode Before(plat::Operation operation, std::string_view) override {
    if (operation == plat::Operation::Flush) ++flushes;
    if (operation == plat::Operation::SyncFolder) ++folderSyncs;
    return plat::kOk;
  }
};

void InstallRun(benchmark::State& state) {
  const Kit& kit = TheKit();
  fileservices::BindFreeSpaceQuery();
  DurabilityCounter counter;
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
  state.counters["flushes"] =
      benchmark::Counter(counter.flushes, benchmark::Counter::kAvgIterations);
  state.counters["folder syncs"] =
      benchmark::Counter(counter.folderSyncs, benchmark::Counter::kAvgIterations);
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

    char* const argv[] = {const_cast<char*>("bsdtar"),        const_cast<char*>("-xf"),
                          const_cast<char*>(archive.c_str()), const_cast<char*>("-C"),
                          const_cast<char*>(folder.c_str()),  nullptr};
    pid_t child = 0;
    int status = -1;
    if (posix_spawnp(&child, "bsdtar", nullptr, nullptr, argv, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("bsdtar failed");
      break;
    }
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(kFiles),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(InstallRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each run's time per installation so that the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred)
        milliseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }

  void PrintRatio() const {
    const auto ours = milliseconds_.find("InstallRun");
    const auto peer = milliseconds_.find("Bsdtar");
    if (ours == milliseconds_.end() || peer == milliseconds_.end()) return;
    std::printf("\nInstalling %d files: installation run %.0f ms, bsdtar -xf %.0f ms, ratio %.1f\n",
                kFiles, ours->second, peer->second, ours->second / peer->second);
  }

 private:
  std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
