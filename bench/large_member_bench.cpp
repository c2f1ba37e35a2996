// A member of more than 4 GiB (4500 MiB of text-like bytes, a ZIP64 member) against one of
// 100 MiB, each extracted by name into a scratch folder on the disk (a member of that size does
// not belong in memory), the archives made when the benchmark runs. The large member is the
// 100 MiB member's data 45 times: its stream is that member's deflate stream, ended by a full
// flush (so that no match reaches back before it), 45 times, then an empty final block. The
// ratio of their throughputs shows what a member's size costs per byte.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_support.h"
#include "unzip/Unzip.h"
#include "zipwriter/ZipWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 100u << 20;
constexpr int kLargeChunks = 45;
static_assert(kChunk * kLargeChunks > (std::size_t{4} << 30));

// A scratch folder on the disk: beside the build, or in /tmp.
const std::string& Scratch() {
  static const std::string folder = [] {
    std::string path = (fs::temp_directory_path() / "vt2-bench-large-XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) std::abort();
    return path;
  }();
  return folder;
}

// The archive file as the writer's output.
class FileOutput : public zipwriter::ZipOutput {
 public:
  explicit FileOutput(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) std::abort();
  }
  ~FileOutput() override {
    if (std::fclose(file_) != 0) std::abort();
  }
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;
  void Write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) std::abort();
  }
  std::uint64_t Position() override { return static_cast<std::uint64_t>(ftello(file_)); }
  void Overwrite(std::uint64_t offset, std::string_view bytes) override {
    const off_t end = ftello(file_);
    fseeko(file_, static_cast<off_t>(offset), SEEK_SET);
    Write(bytes);
    fseeko(file_, end, SEEK_SET);
  }

 private:
  std::FILE* file_;
};

struct Archive {
  std::string path;
  std::int64_t size = 0;  // the member's
};

// The text-like chunk deflated by zlib (level 6) up to a full flush: a stream that any number of
// copies of can follow, with its CRC-32.
struct Chunk {
  std::string stream;
  std::uint32_t crc = 0;
};

const Chunk& TextChunk() {
  static const Chunk chunk = [] {
    const std::vector<std::uint8_t> data = bench_support::TextLike(kChunk);
    Chunk made;
    made.crc = bench_support::Crc32(data);
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    made.stream.resize(deflateBound(&stream, data.size()) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(made.stream.data());
    stream.avail_out = static_cast<uInt>(made.stream.size());
    if (deflate(&stream, Z_FULL_FLUSH) != Z_OK || stream.avail_in != 0) std::abort();
    made.stream.resize(stream.total_out);
    deflateEnd(&stream);
    return made;
  }();
  return chunk;
}

// An archive whose one member is the chunk `copies` times.
Archive MakeArchive(const std::string& name, int copies) {
  const Chunk& chunk = TextChunk();
  Archive archive;
  archive.path = Scratch() + "/" + name + ".zip";
  archive.size = static_cast<std::int64_t>(kChunk) * copies;
  FileOutput out(archive.path);
  zipwriter::ZipWriter writer(out);
  zipwriter::MemberFields fields;
  fields.name = name + ".txt";
  fields.method = zipwriter::records::kMethodDeflated;
  fields.zip64Local = archive.size >= 0xFFFFFFFF;
  writer.BeginMember(fields);
  std::uint32_t crc = 0;
  for (int i = 0; i < copies; ++i) {
    writer.Data(chunk.stream);
    crc = static_cast<std::uint32_t>(crc32_combine(crc, chunk.crc, kChunk));
  }
  // An empty final block: a fixed block of the end code alone (RFC 1951, 3.2.6).
  writer.Data(std::string_view("\x03\x00", 2));
  const std::uint64_t packed = chunk.stream.size() * copies + 2;
  if (!writer.EndMember(crc, packed, static_cast<std::uint64_t>(archive.size))) std::abort();
  writer.Finish();
  return archive;
}

const Archive& Member100MiB() {
  static const Archive archive = MakeArchive("member-100MiB", 1);
  return archive;
}
const Archive& Member4500MiB() {
  static const Archive archive = MakeArchive("member-4500MiB", kLargeChunks);
  return archive;
}

using ArchiveSource = const Archive& (*)();

void BM_ExtractLargeMember(benchmark::State& state, ArchiveSource source) {
  const Archive& archive = source();
  const std::string folder = Scratch() + "/out";
  bench_report::TimeInFreshFolders(
      state,
      [&] {
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
      },
      [&](const std::string& into) {
        return unzip::ExtractByName(bench_support::WindowsForm(archive.path).c_str(),
                                    bench_support::WindowsForm(into).c_str(), "*.*") == 1;
      },
      "ExtractByName failed");
  state.SetBytesProcessed(state.iterations() * archive.size);
  fs::remove_all(folder);
}

// Each extraction writes its member to the disk: one of the large member is enough, a few of
// the small one.
BENCHMARK_CAPTURE(BM_ExtractLargeMember, 100MiB, Member100MiB)
    ->Apply(bench_report::ByWallClock)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_ExtractLargeMember, 4500MiB, Member4500MiB)->Apply(bench_report::ByWallClock);

void PrintRatios(const bench_report::KeepingReporter& reporter) {
  const auto small = reporter.BytesPerSecond("BM_ExtractLargeMember/100MiB");
  const auto large = reporter.BytesPerSecond("BM_ExtractLargeMember/4500MiB");
  if (!small || !large) return;
  std::printf("\nExtracted MB/s (real time): 100 MiB member %.1f, 4500 MiB member %.1f\n",
              *small / 1e6, *large / 1e6);
  bench_support::AddToSummary(
      bench_support::Format("ExtractByName of a 4500 MiB (ZIP64) member:  %.2fx the speed per "
                            "byte of a 100 MiB member   (both on the disk; target about 1x)",
                            *large / *small));
}

}  // namespace

int main(int argc, char** argv) {
  const int exitCode = bench_report::RunAndReport(argc, argv, 1, PrintRatios);
  fs::remove_all(Scratch());
  return exitCode;
}
