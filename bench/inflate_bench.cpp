// Inflate against zlib (and libdeflate where installed) on the same raw deflate streams: a
// text-like and a binary-like member of more than 50 MB each, compressed by zlib at level 6.
//
// "Inflate" runs as member extraction runs it: the compressed bytes are read from an archive
// file 4096 bytes at a time, the window is written to an output file with its CRC-32.
// "ZlibStreaming" does the same job with zlib: 4096-byte reads, inflate() into a 32768-byte
// buffer, crc32() and a write per buffer. "ZlibInMemory" and "LibdeflateInMemory" decode from
// memory to memory with no CRC and no files, the peers' ceiling.
// Throughput is of decoded bytes; the ratios of Inflate to each peer are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef VT2_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/InputOutput.h"

namespace {

constexpr std::size_t kMemberSize = 56u << 20;

// Pseudo-prose: words of a fixed vocabulary drawn with a skewed frequency, with punctuation,
// numbers and line breaks, so that matches have many lengths and distances.
std::vector<std::uint8_t> TextLike(std::size_t size) {
  std::mt19937 random(1);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    const int letters = 2 + static_cast<int>(random() % 9);
    for (int j = 0; j < letters; ++j) word += static_cast<char>('a' + random() % 26);
    words.push_back(word);
  }
  std::vector<std::uint8_t> data;
  data.reserve(size);
  std::size_t column = 0;
  while (data.size() < size) {
    // Squaring a uniform number favours the first words of the vocabulary.
    const double u = static_cast<double>(random()) / 4294967296.0;
    const std::string& word = words[static_cast<std::size_t>(u * u * words.size())];
    data.insert(data.end(), word.begin(), word.end());
    column += word.size() + 1;
    const std::uint32_t r = random() % 100;
    if (r < 6) data.push_back(',');
    if (r >= 6 && r < 10) data.push_back('.');
    if (r == 10) {
      const std::string number = std::to_string(random() % 100000);
      data.insert(data.end(), number.begin(), number.end());
    }
    if (column > 72) {
      data.push_back('\r');
      data.push_back('\n');
      column = 0;
    } else {
      data.push_back(' ');
    }
  }
  data.resize(size);
  return data;
}

// Game-data-like records: rising identifiers, small counters, noisy measurements, zero padding,
// now and then a blob of random bytes or a run.
std::vector<std::uint8_t> BinaryLike(std::size_t size) {
  std::mt19937 random(2);
  std::vector<std::uint8_t> data;
  data.reserve(size + 4096);
  std::uint32_t id = 1000;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  while (data.size() < size) {
    const std::uint32_t r = random() % 64;
    if (r == 0) {
      for (std::uint32_t i = 0, n = random() % 2048; i < n; ++i)
        data.push_back(static_cast<std::uint8_t>(random()));
      continue;
    }
    if (r == 1) {
      data.insert(data.end(), random() % 512, static_cast<std::uint8_t>(random()));
      continue;
    }
    id += 1 + random() % 3;
    put32(id);
    put32(random() % 16);
    put32(0x3F800000u + (random() % 0x10000));
    put32(random() % 4 == 0 ? random() : 0);
    put32(0);
  }
  data.resize(size);
  return data;
}

std::vector<std::uint8_t> RawDeflate(const std::vector<std::uint8_t>& data) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::vector<std::uint8_t> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Scratch files in memory where possible, so that the figures are of decoding, not the disk.
std::string ScratchFolder() {
  static const std::string folder = [] {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string name = std::string(base) + "/vt2-bench-inflate-XXXXXX";
      if (mkdtemp(name.data()) != nullptr) return name;
    }
    std::abort();
  }();
  return folder;
}

struct Member {
  std::string archivePath;
  std::string outputPath;
  std::vector<std::uint8_t> compressed;
  std::size_t size = 0;
  std::uint32_t crc = 0;
};

Member MakeMember(const std::string& name, const std::vector<std::uint8_t>& data) {
  Member member;
  member.archivePath = ScratchFolder() + "/" + name + ".deflate";
  member.outputPath = ScratchFolder() + "/" + name + ".out";
  member.compressed = RawDeflate(data);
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

// One member through the engine, prepared as member extraction prepares it.
bool ExtractWithInflate(const Member& member, std::uint8_t* window) {
  using namespace unzip;
  EngineState& engine = Engine;
  if (engine.Member.ArchiveFile.Open(member.archivePath, plat::File::Access::Read) != 0) {
    return false;
  }
  if (engine.Member.OutputFile.Open(member.outputPath, plat::File::Access::Create) != 0) {
    return false;
  }
  std::memset(window, 0, kOutputWindowSize);
  engine.Output.OutputWindow = window;
  engine.Member.CompressedSize = static_cast<std::int32_t>(member.compressed.size());
  BeginMember(engine, 0, 0);
  const std::int32_t result = Inflate(engine);
  FinishCrc(engine.Member.RunningCrc);
  engine.Output.OutputWindow = nullptr;
  engine.Member.ArchiveFile.Close();
  engine.Member.OutputFile.Close();
  return result == 0 && engine.Member.RunningCrc == member.crc;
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

bool ZlibInMemory(const Member& member, std::vector<std::uint8_t>& output) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(member.compressed.data());
  stream.avail_in = static_cast<uInt>(member.compressed.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  const int status = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  return status == Z_STREAM_END && stream.total_out == member.size;
}

using MemberSource = const Member& (*)();

void Finish(benchmark::State& state, const Member& member) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * member.size));
  state.SetLabel(std::to_string(member.compressed.size() * 100 / member.size) + "% compressed");
}

void BM_Inflate(benchmark::State& state, MemberSource source) {
  const Member& member = source();
  auto window = std::make_unique<std::uint8_t[]>(unzip::kOutputWindowSize);
  for (auto _ : state) {
    if (!ExtractWithInflate(member, window.get())) state.SkipWithError("Inflate failed");
  }
  Finish(state, member);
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
    if (!ZlibInMemory(member, output)) state.SkipWithError("zlib failed");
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
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t got = 0;
    if (libdeflate_deflate_decompress(decompressor, member.compressed.data(),
                                      member.compressed.size(), output.data(), output.size(),
                                      &got) != LIBDEFLATE_SUCCESS ||
        got != member.size) {
      state.SkipWithError("libdeflate failed");
    }
    benchmark::DoNotOptimize(output.data());
  }
  libdeflate_free_decompressor(decompressor);
  Finish(state, member);
}
BENCHMARK_CAPTURE(BM_LibdeflateInMemory, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_LibdeflateInMemory, binary, Binary)->Apply(Configure);
#endif

BENCHMARK_CAPTURE(BM_Inflate, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_Inflate, binary, Binary)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ZlibStreaming, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ZlibStreaming, binary, Binary)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ZlibInMemory, text, Text)->Apply(Configure);
BENCHMARK_CAPTURE(BM_ZlibInMemory, binary, Binary)->Apply(Configure);

// Keeps each run's throughput so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions, the median stands for the benchmark; it is reported after the runs.
    for (const Run& run : runs) {
      const auto found = run.counters.find("bytes_per_second");
      if (run.error_occurred || found == run.counters.end()) continue;
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        throughput_[run.run_name.function_name] = found->second.value;
    }
  }

  // Throughput in MB/s (10^6 bytes of decoded data per second of CPU time).
  void PrintRatios() const {
    std::printf("\nDecoded MB/s (CPU time) and Inflate's speed relative to each peer:\n");
    for (const char* data : {"text", "binary"}) {
      const auto ours = throughput_.find(std::string("BM_Inflate/") + data);
      if (ours == throughput_.end()) continue;
      std::printf("%-7s Inflate %8.1f\n", data, ours->second / 1e6);
      for (const char* peer : {"ZlibStreaming", "ZlibInMemory", "LibdeflateInMemory"}) {
        const auto other = throughput_.find(std::string("BM_") + peer + "/" + data);
        if (other == throughput_.end()) continue;
        std::printf("        %-18s %8.1f   Inflate / %s = %.2f\n", peer, other->second / 1e6, peer,
                    ours->second / other->second);
      }
    }
  }

 private:
  std::map<std::string, double> throughput_;
};

}  // namespace

int main(int argc, char** argv) {
  // The machine may be shared: by default each benchmark runs three times, interleaved with
  // the others, and the medians are compared. Options given on the command line come later
  // and take precedence.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=3";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {repetitions, interleave});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  const std::string folder = ScratchFolder();
  for (const char* name : {"text", "binary"}) {
    std::remove((folder + "/" + name + ".deflate").c_str());
    std::remove((folder + "/" + name + ".out").c_str());
  }
  rmdir(folder.c_str());
  return 0;
}
