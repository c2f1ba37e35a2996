// What the benchmarks share around Google Benchmark: a console reporter that keeps each
// benchmark's figure for the ratios printed after the table, and a main that runs every
// benchmark a few times, interleaved, on a machine that may be shared.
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

}  // namespace bench_report
