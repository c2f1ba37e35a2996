// What the benchmarks share: the data they decode, made when they run (text-like and
// binary-like bytes, raw deflate streams of it made by zlib at level 6, ZIP members of it),
// the peers' one-shot decoding in memory (zlib's, libdeflate's where installed), scratch folders
// in memory where possible (so that the figures are of the work, not of the disk), bsdtar as a
// peer, and the summary that bench/run.sh prints at the end.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifdef VT2_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "tests/support/engine/ZipWriter.h"

namespace bench_support {

// Pseudo-prose: words of a fixed vocabulary drawn with a skewed frequency, with punctuation,
// numbers and line breaks, so that matches have many lengths and distances.
inline std::vector<std::uint8_t> TextLike(std::size_t size, std::uint32_t seed = 1) {
  std::mt19937 random(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    const int letters = 2 + static_cast<int>(random() % 9);
    for (int j = 0; j < letters; ++j) word += static_cast<char>('a' + random() % 26);
    words.push_back(word);
  }
  std::vector<std::uint8_t> data;
  data.reserve(size + 64);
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
inline std::vector<std::uint8_t> BinaryLike(std::size_t size, std::uint32_t seed = 2) {
  std::mt19937 random(seed);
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

// A small script or table of a game: 200 to 2,999 bytes of a few words and numbers, as
// tools/make_many_files_zip.py makes them.
inline std::vector<std::uint8_t> SmallFileContent(std::mt19937& random) {
  static const char* const kWords[] = {"unit ", "tile ", "map ", "0x1F ", "spawn ", "wave ",
                                       "= ",    "12 ",   "255 ", "\r\n",  "{ ",     "} "};
  const std::size_t size = 200 + random() % 2800;
  std::vector<std::uint8_t> content;
  content.reserve(size + 8);
  while (content.size() < size) {
    const char* const word = kWords[random() % std::size(kWords)];
    content.insert(content.end(), word, word + std::char_traits<char>::length(word));
  }
  return content;
}

inline std::vector<std::uint8_t> RawDeflate(const std::vector<std::uint8_t>& data) {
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

// Decodes a raw deflate stream from memory into output, which it must fill exactly, with zlib's
// one-shot inflate.
inline bool ZlibInMemory(const std::vector<std::uint8_t>& stream,
                         std::vector<std::uint8_t>& output) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = output.data();
  z.avail_out = static_cast<uInt>(output.size());
  const int status = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return status == Z_STREAM_END && z.total_out == output.size();
}

#ifdef VT2_HAVE_LIBDEFLATE
// The same with libdeflate's one-shot decompression; one decompressor serves every call.
inline bool LibdeflateInMemory(const std::vector<std::uint8_t>& stream,
                               std::vector<std::uint8_t>& output) {
  static libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
  std::size_t got = 0;
  return libdeflate_deflate_decompress(decompressor, stream.data(), stream.size(), output.data(),
                                       output.size(), &got) == LIBDEFLATE_SUCCESS &&
         got == output.size();
}
#endif

inline std::uint32_t Crc32(const std::vector<std::uint8_t>& data) {
  return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// A member deflated by zlib at level 6, as a ZIP writer would store it.
inline testing_support::ZipMember DeflatedMember(std::string name,
                                                 const std::vector<std::uint8_t>& content) {
  testing_support::ZipMember member;
  member.name = std::move(name);
  member.method = 8;
  member.size = static_cast<std::uint32_t>(content.size());
  member.crc = Crc32(content);
  member.data = RawDeflate(content);
  return member;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) std::abort();
}

// A fresh folder in memory (/dev/shm) where possible, else under /tmp.
inline std::string ScratchFolder(const std::string& name) {
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string folder = std::string(base) + "/vt2-bench-" + name + "-XXXXXX";
    if (access(base, W_OK) == 0 && mkdtemp(folder.data()) != nullptr) return folder;
  }
  std::abort();
}

// The program's paths are in Windows form.
inline std::string WindowsForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Runs `bsdtar -xf archive -C folder` and waits for it; true when it succeeded.
inline bool Bsdtar(const std::string& archive, const std::string& folder) {
  char* const argv[] = {const_cast<char*>("bsdtar"),        const_cast<char*>("-xf"),
                        const_cast<char*>(archive.c_str()), const_cast<char*>("-C"),
                        const_cast<char*>(folder.c_str()),  nullptr};
  pid_t child = 0;
  int status = -1;
  return posix_spawnp(&child, "bsdtar", nullptr, nullptr, argv, environ) == 0 &&
         waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// printf into a string, for the rows of the ratio tables and the summary.
[[gnu::format(printf, 1, 2)]] inline std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Appends a line to the summary that bench/run.sh prints after all benchmarks, when it asks for
// one (VT2_BENCH_SUMMARY names the file).
inline void AddToSummary(const std::string& line) {
  const char* file = std::getenv("VT2_BENCH_SUMMARY");
  if (file == nullptr || file[0] == '\0') return;
  std::ofstream(file, std::ios::app) << line << '\n';
}

}  // namespace bench_support
