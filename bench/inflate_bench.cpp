// Inflate against zlib (and libdeflate where installed) on the same raw deflate streams: a
// text-like and a binary-like member of more than 50 MB each, compressed by zlib at level 6
// (bench/bench_support.h).
//
// "Inflate" runs as member extraction runs it: the compressed bytes are read from an archive
// file opened for read-ahead 4096 bytes at a time, the window is written to an output file with
// its CRC-32. "InputOutput" is the floor under it: the same reads, and as many bytes through
// the CRC and written a window at a time, through the same input/output layer, with no decoding.
// "ZlibStreaming" does the same job with zlib: 4096-byte reads, inflate() into a 32768-byte
// buffer, crc32() and a write per buffer. "ZlibInMemory" and "LibdeflateInMemory" decode from
// memory to memory with no CRC and no files, the peers' ceiling.
// Throughput is of decoded bytes; the ratios of Inflate to each peer are printed at the end.
//
// Deflate64 against deflate on the same data, both made by 7-Zip (`7zz a -tzip -mm=Deflate64`
// and `-mm=Deflate`, level 5), both decoded by the engine as member extraction runs it:
// "Inflate7Zip" and "Inflate64", and the ratio of their speeds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_support.h"
#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/InputOutput.h"

namespace {

constexpr std::size_t kMemberSize = 56u << 20;

using bench_support::BinaryLike;
using bench_support::RawDeflate;
using bench_support::TextLike;

// Scratch files in memory where possible, so that the figures are of decoding, not the disk.
std::string ScratchFolder() {
  static const std::string folder = bench_support::ScratchFolder("inflate");
  return folder;
}

struct Member {
  std::string archivePath;
  std::string outputPath;
  std::vector<std::uint8_t> compressed;
  std::size_t size = 0;
  std::uint32_t crc = 0;
};

// The data of the one member of a ZIP archive (its local header's sizes, no data descriptor).
std::vector<std::uint8_t> OnlyMemberData(const std::string& archive) {
  std::ifstream in(archive, std::ios::binary);
  const std::vector<std::uint8_t> zip((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
  const auto field = [&zip](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | zip.at(at + i);
    return value;
  };
  const std::size_t data = 30 + field(26, 2) + field(28, 2);
  return {zip.begin() + static_cast<std::ptrdiff_t>(data),
          zip.begin() + static_cast<std::ptrdiff_t>(data + field(18, 4))};
}

// A raw stream of data made by 7-Zip with the method given ("Deflate" or "Deflate64").
std::vector<std::uint8_t> SevenZip(const std::vector<std::uint8_t>& data, const char* method) {
  const std::string input = ScratchFolder() + "/7zip.in";
  const std::string archive = ScratchFolder() + "/7zip.zip";
  bench_support::WriteFile(input, data);
  std::remove(archive.c_str());
  const std::string command = std::string("7zz a -tzip -mx=5 -mm=") + method + " '" + archive +
                              "' '" + input + "' > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "7zz failed: %s\n", command.c_str());
    std::abort();
  }
  std::vector<std::uint8_t> stream = OnlyMemberData(archive);
  std::remove(input.c_str());
  std::remove(archive.c_str());
  return stream;
}

Member MakeMember(const std::string& name, const std::vector<std::uint8_t>& data,
                  const char* sevenZipMethod = nullptr) {
  Member member;
  member.archivePath = ScratchFolder() + "/" + name + ".deflate";
  member.outputPath = ScratchFolder() + "/" + name + ".out";
  member.compressed = sevenZipMethod != nullptr ? SevenZip(data, sevenZipMethod) : RawDeflate(data);
  member.size = data.size();
  member.crc = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  std::FILE* file = std::fopen(member.archivePath.c_str(), "wb");
  if (file == nullptr ||
      std::fwrite(member.compressed.data(), 1, member.compressed.size(), file) !=
          member.compressed.size() ||
      std::fclose(file) != 0) {
    std::abort();
  }
  return member;
}

const Member& Text() {
  static const Member member = MakeMember("text", TextLike(kMemberSize));
  return member;
}
const Member& Binary() {
  static const Member member = MakeMember("binary", BinaryLike(kMemberSize));
  return member;
}
const Member& TextBy7Zip() {
  static const Member member = MakeMember("text-7zip", TextLike(kMemberSize), "Deflate");
  return member;
}
const Member& BinaryBy7Zip() {
  static const Member member = MakeMember("binary-7zip", BinaryLike(kMemberSize), "Deflate");
  return member;
}
const Member& TextDeflate64() {
  static const Member member = MakeMember("text-deflate64", TextLike(kMemberSize), "Deflate64");
  return member;
}
const Member& BinaryDeflate64() {
  static const Member member = MakeMember("binary-deflate64", BinaryLike(kMemberSize), "Deflate64");
  return member;
}

// The engine prepared for one member as member extraction prepares it, the archive opened as
// member extraction opens it.
bool BeginWithEngine(const Member& member, std::uint8_t* window) {
  using namespace unzip;
  EngineState& engine = Engine;
  if (engine.Member.ArchiveFile.Open(member.archivePath, plat::File::Access::ReadAhead) != 0) {
    return false;
  }
  if (engine.Member.OutputFile.Open(member.outputPath, plat::File::Access::Create) != 0) {
    return false;
  }
  std::memset(window, 0, kLargestWindowSize);
  engine.Output.OutputWindow = window;
  engine.Member.CompressedSize = static_cast<std::int64_t>(member.compressed.size());
  BeginMember(engine, 0, 0);
  return true;
}

void EndWithEngine() {
  unzip::EngineState& engine = unzip::Engine;
  engine.Output.OutputWindow = nullptr;
  engine.Member.ArchiveFile.Close();
  engine.Member.OutputFile.Close();
}

// One member through the engine.
bool ExtractWithInflate(const Member& member, std::uint8_t* window,
                        std::int32_t (*decoder)(unzip::EngineState&) = unzip::Inflate) {
  using namespace unzip;
  EngineState& engine = Engine;
  if (!BeginWithEngine(member, window)) return false;
  const std::int32_t result = decoder(engine);
  FinishCrc(engine.Member.RunningCrc);
  EndWithEngine();
  return result == 0 && engine.Member.RunningCrc == member.crc;
}

// The floor under ExtractWithInflate: the compressed bytes read as Inflate reads them, then the
// member's size in bytes (the window's, whatever they are) through the CRC and written out a
// window at a time, as Inflate writes them.
bool InputOutputWithoutDecoding(const Member& member, std::uint8_t* window) {
  using namespace unzip;
  EngineState& engine = Engine;
  if (!BeginWithEngine(member, window)) return false;
  EmptyInput(engine.Input);
  while (!engine.Input.InputExhausted) RefillInput(engine);
  bool ok = true;
  for (std::size_t left = member.size; ok && left > 0;) {
    const std::size_t n = left < static_cast<std::size_t>(kOutputWindowSize)
                              ? left
                              : static_cast<std::size_t>(kOutputWindowSize);
    ok = WriteWindow(engine, static_cast<std::int32_t>(n));
    left -= n;
  }
  EndWithEngine();
  return ok;
}

// The same job with zlib's streaming interface.
bool ExtractWithZlib(const Member& member) {
  const int in = open(member.archivePath.c_str(), O_RDONLY);
  const int out = open(member.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  z_stream stream{};
  bool ok = in >= 0 && out >= 0 && inflateInit2(&stream, -15) == Z_OK;
  std::uint8_t input[4096];
  std::uint8_t output[32768];
  uLong crc = crc32(0, nullptr, 0);
  int status = Z_OK;
  while (ok && status != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      const ssize_t got = read(in, input, sizeof input);
      if (got <= 0) break;
      stream.next_in = input;
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = output;
    stream.avail_out = sizeof output;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) ok = false;
    const std::size_t produced = sizeof output - stream.avail_out;
    crc = crc32(crc, output, static_cast<uInt>(produced));
    if (write(out, output, produced) != static_cast<ssize_t>(produced)) ok = false;
  }
  inflateEnd(&stream);
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok && status == Z_STREAM_END && crc == member.crc;
}

using MemberSource = const Member& (*)();

void Finish(benchmark::State& state, const Member& member) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * member.size));
  state.SetLabel(std::to_string(member.compressed.size() * 100 / member.size) + "% compressed");
}

// A job through the engine, repeated with one window.
template <class Job>
void RunWithEngine(benchmark::State& state, const Member& member, Job job, const char* failure) {
  auto window = std::make_unique<std::uint8_t[]>(unzip::kLargestWindowSize);
  for (auto _ : state) {
    if (!job(member, window.get())) state.SkipWithError(failure);
  }
  Finish(state, member);
}

void BM_Inflate(benchmark::State& state, MemberSource source) {
  RunWithEngine(
      state, source(),
      [](const Member& member, std::uint8_t* window) { return ExtractWithInflate(member, window); },
      "Inflate failed");
}

void BM_InputOutput(benchmark::State& state, MemberSource source) {
  RunWithEngine(state, source(), InputOutputWithoutDecoding, "I/O failed");
}

void BM_Inflate64(benchmark::State& state, MemberSource source) {
  RunWithEngine(
      state, source(),
      [](const Member& member, std::uint8_t* window) {
        return ExtractWithInflate(member, window, unzip::Inflate64);
      },
      "Inflate64 failed");
}

void BM_ZlibStreaming(benchmark::State& state, MemberSource source) {
  const Member& member = source();
  for (auto _ : state) {
    if (!ExtractWithZlib(member)) state.SkipWithError("zlib failed");
  }
  Finish(state, member);
}

void BM_ZlibInMemory(benchmark::State& state, MemberSource source) {
  const Member& member = source();
  std::vector<std::uint8_t> output(member.size);
  for (auto _ : state) {
    if (!bench_support::ZlibInMemory(member.compressed, output)) {
      state.SkipWithError("zlib failed");
    }
    benchmark::DoNotOptimize(output.data());
  }
  Finish(state, member);
}

// Each decode takes a few tenths of a second; a few of them give a steady figure.
void Configure(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

#ifdef VT2_HAVE_LIBDEFLATE
void BM_LibdeflateInMemory(benchmark::State& state, MemberSource source) {
  const Member& member = source();
  std::vector<std::uint8_t> output(member.size);
  for (auto _ : state) {
    if (!bench_support::LibdeflateInMemory(member.compressed, output)) {
      state.SkipWithError("libdeflate failed");
    }
    benchmark::DoNotOptimize(output.data());
  }
  Finish(state, member);
}
BENCHMARK_CAPTURE(BM_LibdeflateInMemory, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_LibdeflateInMemory, binary, Binary)->Apply(Configure);
#endif

BENCHMARK_CAPTURE(BM_Inflate, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Inflate, binary, Binary)->Apply(Configure);
BENCHMARK_CAPTURE(BM_InputOutput, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_InputOutput, binary, Binary)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ZlibStreaming, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ZlibStreaming, binary, Binary)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ZlibInMemory, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ZlibInMemory, binary, Binary)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Inflate, text7zip, TextBy7Zip)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Inflate64, text7zip, TextDeflate64)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Inflate, binary7zip, BinaryBy7Zip)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Inflate64, binary7zip, BinaryDeflate64)->Apply(Configure);

void PrintRatios(const bench_report::KeepingReporter& reporter) {
  // MB/s: 10^6 bytes of decoded data per second of CPU time.
  std::printf("\nDecoded MB/s (CPU time) and Inflate's speed relative to each peer:\n");
  for (const char* data : {"text", "binary"}) {
    const auto ours = reporter.BytesPerSecond(std::string("BM_Inflate/") + data);
    if (!ours) continue;
    std::printf("%-7s Inflate %8.1f\n", data, *ours / 1e6);
    std::string summary = std::string("Inflate with CRC, ") + data + "-like:";
    for (const char* peer : {"ZlibStreaming", "ZlibInMemory", "LibdeflateInMemory"}) {
      const auto other = reporter.BytesPerSecond(std::string("BM_") + peer + "/" + data);
      if (!other) continue;
      const double ratio = *ours / *other;
      std::printf("        %-18s %8.1f   Inflate / %s = %.2f\n", peer, *other / 1e6, peer, ratio);
      summary += bench_support::Format("  %.2fx %s", ratio, peer);
    }
    bench_support::AddToSummary(
        summary + "   (speed; target >= 1.5x ZlibStreaming, >= 1.0x LibdeflateInMemory)");
    // What is left for decoding once the floor's input and output are paid, against the whole
    // of libdeflate's one-shot decoding: times per byte.
    const auto floor = reporter.BytesPerSecond(std::string("BM_InputOutput/") + data);
    const auto libdeflate = reporter.BytesPerSecond(std::string("BM_LibdeflateInMemory/") + data);
    if (!floor) continue;
    std::printf("        %-18s %8.1f   (reads, CRC and writes alone: %.0f%% of Inflate's time)\n",
                "InputOutput", *floor / 1e6, 100.0 * *ours / *floor);
    if (!libdeflate) continue;
    char line[224];
    std::snprintf(line, sizeof line,
                  "Inflate's floor, %s-like: reads, CRC and writes alone take %.2fx "
                  "LibdeflateInMemory's whole time; Inflate's decoding beyond them %.2fx   (time)",
                  data, *libdeflate / *floor, (*libdeflate / *ours) - (*libdeflate / *floor));
    std::printf("        %s\n", line);
    bench_support::AddToSummary(line);
  }
  std::printf("\nDeflate64 against deflate, both by 7-Zip from the same data:\n");
  for (const char* data : {"text7zip", "binary7zip"}) {
    const auto deflate = reporter.BytesPerSecond(std::string("BM_Inflate/") + data);
    const auto deflate64 = reporter.BytesPerSecond(std::string("BM_Inflate64/") + data);
    if (!deflate || !deflate64) continue;
    const double ratio = *deflate64 / *deflate;
    std::printf("%-11s Inflate %8.1f  Inflate64 %8.1f   Inflate64 / Inflate = %.2f\n", data,
                *deflate / 1e6, *deflate64 / 1e6, ratio);
    bench_support::AddToSummary(bench_support::Format(
        "Deflate64 (method 9), %s-like, by 7-Zip:  %.2fx Inflate of 7-Zip's deflate of the same "
        "data   (speed per byte; target about 1x)",
        data[0] == 't' ? "text" : "binary", ratio));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int exitCode = bench_report::RunAndReport(argc, argv, 3, PrintRatios);
  const std::string folder = ScratchFolder();
  for (const char* name :
       {"text", "binary", "text-7zip", "binary-7zip", "text-deflate64", "binary-deflate64"}) {
    std::remove((folder + "/" + name + ".deflate").c_str());
    std::remove((folder + "/" + name + ".out").c_str());
  }
  rmdir(folder.c_str());
  return exitCode;
}
