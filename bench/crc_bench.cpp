// The CRC-32 as the engine runs it (folding where the processor has it) against its own table
// code and zlib's crc32, over 32 KiB (what one window write runs through it, in the caches) and
// 16 MiB (from memory). Throughput is of bytes run through the CRC per second of CPU time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_support.h"
#include "unzip/Crc32.h"

namespace {

constexpr std::int64_t kWindow = 32 << 10;
constexpr std::int64_t kLarge = 16 << 20;

const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = bench_support::BinaryLike(kLarge);
  return data;
}

using CrcFunction = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

std::uint32_t Zlib(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(count)));
}

void BM_Crc(benchmark::State& state, CrcFunction crc) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::uint8_t* data = Data().data();
  std::uint32_t value = 0;
  for (auto _ : state) {
    value = crc(value, data, count);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK_CAPTURE(BM_Crc, Engine, unzip::AdvanceCrc)->Arg(kWindow)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_Crc, TableCode, unzip::AdvanceCrcByTable)->Arg(kWindow)->Arg(kLarge);
BENCHMARK_CAPTURE(BM_Crc, Zlib, Zlib)->Arg(kWindow)->Arg(kLarge);

void PrintRatios(const bench_report::KeepingReporter& reporter) {
  std::printf("\nCRC-32 in GB/s (10^9 bytes per second of CPU time), %s:\n",
              unzip::CrcFoldingAvailable() ? "the engine folds" : "the engine has no folding");
  for (const std::int64_t size : {kWindow, kLarge}) {
    const std::string suffix = "/" + std::to_string(size);
    const auto engine = reporter.BytesPerSecond("BM_Crc/Engine" + suffix);
    const auto table = reporter.BytesPerSecond("BM_Crc/TableCode" + suffix);
    const auto zlib = reporter.BytesPerSecond("BM_Crc/Zlib" + suffix);
    if (!engine || !table || !zlib) continue;
    const char* what = size == kWindow ? "32 KiB" : "16 MiB";
    std::printf("%-7s engine %6.2f   table code %6.2f   zlib %6.2f   engine / zlib = %.1f\n", what,
                *engine / 1e9, *table / 1e9, *zlib / 1e9, *engine / *zlib);
    bench_support::AddToSummary(bench_support::Format(
        "CRC-32 over %s: engine %.1f GB/s, table code %.1f GB/s, zlib %.1f GB/s: %.1fx zlib, "
        "%.1fx table code   (target >= 10 GB/s)",
        what, *engine / 1e9, *table / 1e9, *zlib / 1e9, *engine / *zlib, *engine / *table));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench_report::RunAndReport(argc, argv, 3, PrintRatios);
}
