// The program bench/callgrind.sh counts the instructions of:
//   callgrind_extract make FOLDER             writes FOLDER/text.zip and FOLDER/binary.zip, each
//                                             one member of 10 MiB (text-like, binary-like)
//                                             deflated by zlib at level 6, and prints the size
//   callgrind_extract extract ARCHIVE FOLDER  ExtractByName(ARCHIVE, FOLDER, "*.*") once
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "tests/support/engine/ZipWriter.h"
#include "unzip/Unzip.h"

namespace {

constexpr std::size_t kMemberSize = 10u << 20;

void WriteArchive(const std::string& path, const char* name,
                  const std::vector<std::uint8_t>& content) {
  testing_support::ZipArchivePlan plan;
  plan.members.push_back(bench_support::DeflatedMember(name, content));
  bench_support::WriteFile(path, testing_support::WriteZip(plan));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
    const std::string folder = argv[2];
    WriteArchive(folder + "/text.zip", "text.txt", bench_support::TextLike(kMemberSize));
    WriteArchive(folder + "/binary.zip", "binary.bin", bench_support::BinaryLike(kMemberSize));
    std::printf("%zu\n", kMemberSize);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "extract") == 0) {
    const std::int32_t extracted =
        unzip::ExtractByName(bench_support::WindowsForm(argv[2]).c_str(),
                             bench_support::WindowsForm(argv[3]).c_str(), "*.*");
    return extracted == 1 ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s make FOLDER | extract ARCHIVE FOLDER\n", argv[0]);
  return 2;
}
