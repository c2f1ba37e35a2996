// What the benchmarks share around Google Benchmark: a console reporter that keeps each
// benchmark's figure for the ratios printed after the table, a main that runs every benchmark a
// few times, interleaved, on a machine that may be shared, and the timed loop of a job that
// writes into a fresh folder each time.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench_report {

// Keeps, per benchmark function name (with its argument, e.g. "BM_Inflate/text"), the
// throughput in bytes per second of CPU time and the real time per iteration (in the
// benchmark's time unit); with repetitions, the median's.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      realTime_[name] = run.GetAdjustedRealTime();
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) bytesPerSecond_[name] = found->second.value;
    }
  }

  std::optional<double> BytesPerSecond(const std::string& name) const {
    return Find(bytesPerSecond_, name);
  }
  std::optional<double> RealTime(const std::string& name) const { return Find(realTime_, name); }

 private:
  static std::optional<double> Find(const std::map<std::string, double>& figures,
                                    const std::string& name) {
    const auto found = figures.find(name);
    if (found == figures.end()) return std::nullopt;
    return found->second;
  }

  std::map<std::string, double> bytesPerSecond_;
  std::map<std::string, double> realTime_;
};

// Runs the registered benchmarks, by default `repetitions` times each, interleaved with the
// others, so that the medians compare runs made under the same load. Options given on the
// command line come later and take precedence. Returns false for options it does not know.
inline bool RunBenchmarks(int argc, char** argv, KeepingReporter& reporter, int repetitions) {
  std::vector<char*> args(argv, argv + argc);
  std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {repeat.data(), interleave});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

// RunBenchmarks, then printRatios with the figures kept, when the benchmarks ran. Returns the
// exit code for main.
inline int RunAndReport(int argc, char** argv, int repetitions,
                        void (*printRatios)(const KeepingReporter& reporter)) {
  KeepingReporter reporter;
  if (!RunBenchmarks(argc, argv, reporter, repetitions)) return 1;
  printRatios(reporter);
  return 0;
}

// A job timed by the wall clock in milliseconds, one run of it per repetition (a job that takes
// a good part of a second gives a figure in one); ->Iterations(n) after it asks for more.
inline void ByWallClock(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

// Times job(folder) once per iteration, each time into a fresh folder that makeFolder() makes and
// returns untimed; a job that returns false ends the benchmark with failure as its error.
template <typename MakeFolder, typename Job>
void TimeInFreshFolders(benchmark::State& state, MakeFolder makeFolder, Job job,
                        const char* failure) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = makeFolder();
    state.ResumeTiming();
    if (!job(folder)) {
      state.SkipWithError(failure);
      break;
    }
  }
}

}  // namespace bench_report
