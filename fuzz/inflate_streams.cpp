// Fuzz target: valid deflate streams written symbol by symbol from the input, aimed at the fast
// symbol loop's edges: blocks of every kind with codes up to 15 bits, matches whose distance is
// exactly the bytes written so far, or one more (the window's initial zeros), or reaches back
// to the start of the window's current round, or just short of the window's size (the previous
// round, right after the write position), short overlapping distances, and members that end at
// every place of the input buffer, alone or followed by other bytes. Each stream is decoded with
// the fast loop and with the careful loop alone: both must give the written bytes, and the same
// pumps, reports and bit input.
//
// With bit 3 of byte 0 the streams are Deflate64 (method 9): a window of 64 KiB, distance codes
// 30 and 31, and lengths up to 65538 (code 285 with 16 extra bits), the distances picked at the
// larger window's edges.
//
// Input: byte 0 the bytes after the member (its low 2 bits: none, 15, 64 or 300), which fast
// loop runs (bit 2: the one for any processor, else the best) and the format (bit 3); then blocks,
// each a kind byte and what that kind reads (see WriteBlock), until the input or the output
// budget runs out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "fuzz/legacy_member.h"
#include "tests/unzip/inflate_stream_writer.h"
#include "unzip/Decoders.h"
#include "unzip/InflateSymbols.h"

namespace {

using inflate_testing::StreamWriter;

constexpr std::size_t kOutputBudget = 300000;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  std::uint32_t Byte() { return at_ < size_ ? data_[at_++] : 0u; }
  std::uint32_t Word() { return Byte() | Byte() << 8; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A complete code over `count` values with lengths of at most 15 bits, grown by splitting
// random leaves and dealt out to the values at random.
std::vector<int> RandomCode(std::mt19937& random, int count) {
  std::vector<int> leaves = {1, 1};
  while (static_cast<int>(leaves.size()) < count) {
    const std::size_t i = random() % leaves.size();
    if (leaves[i] >= 15) continue;
    ++leaves[i];
    leaves.push_back(leaves[i]);
  }
  std::shuffle(leaves.begin(), leaves.end(), random);
  return leaves;
}

// The distance of a match, picked by the input among the edges the fast loop must get right, in
// a window of `window` bytes.
std::uint32_t PickDistance(Input& in, std::uint32_t written, bool deflate64) {
  const std::uint32_t window = deflate64 ? 65536 : 32768;
  const std::uint32_t lap = written % window;
  const std::uint32_t choice = in.Byte();
  switch (choice % 8) {
    case 0:  // back to the member's first byte
      if (written >= 1 && written <= window) return written;
      break;
    case 1:  // one before it: the window's initial zeros, at its end
      if (written < window) return written + 1;
      break;
    case 2:  // back to the start of the window's current round
      if (lap >= 1) return lap;
      break;
    case 3:  // the whole window back, or just short of it: right after the write position
      return window - (choice >> 3) % 12;
    case 4:
    case 5:  // short, overlapping the match itself
      return 1 + (choice >> 3) % 16;
    default:
      break;
  }
  return 1 + (deflate64 ? in.Word() | in.Byte() << 16 : in.Word()) % window;
}

// A coded block of the input's symbols with the codes already set in the writer. In Deflate64
// some lengths pass 258: code 285 with its 16 extra bits.
void WriteSymbols(Input& in, StreamWriter& stream, std::uint32_t count, bool deflate64) {
  for (std::uint32_t i = 0; i < count && stream.Expected().size() < kOutputBudget; ++i) {
    const std::uint32_t op = in.Byte();
    if (op < 100) {
      stream.Literal(static_cast<std::uint8_t>(in.Byte()));
      continue;
    }
    std::uint32_t length = op >= 240 ? 258 : 3 + in.Byte();
    if (deflate64 && op >= 225 && op < 240) length = 3 + in.Word();
    stream.Match(length,
                 PickDistance(in, static_cast<std::uint32_t>(stream.Expected().size()), deflate64));
  }
  stream.EndOfBlock();
}

// Kind byte: low 2 bits stored, fixed, dynamic with all values at 8 or 9 bits, or dynamic with
// random codes of up to 15 bits (seeded by the next byte; with bit 2 set, the longest of them
// for length code 284 and distance code 29); then, for a stored block, its length
// (2 bytes, up to 40,000), for a coded one the number of symbols (byte, times 8).
void WriteBlock(Input& in, StreamWriter& stream, bool last, bool deflate64) {
  const std::uint32_t kind = in.Byte();
  switch (kind % 4) {
    case 0: {
      std::vector<std::uint8_t> bytes(in.Word() % 40001);
      std::mt19937 random(kind);
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
      stream.StoredBlock(last, bytes);
      return;
    }
    case 1:
      stream.FixedBlock(last);
      break;
    case 2: {
      std::vector<int> literals(288, 8);
      std::fill(literals.begin() + 224, literals.end(), 9);
      stream.DynamicBlock(last, literals, std::vector<int>(32, 5));
      break;
    }
    default: {
      std::mt19937 random(in.Byte());
      std::vector<int> literals = RandomCode(random, 286);
      std::vector<int> distances = RandomCode(random, deflate64 ? 32 : 30);
      if ((kind & 4) != 0) {
        // The longest codes to the length and distance codes with the most extra bits, so that
        // a match takes as many bits as a match can (Deflate64's code 285 is the careful
        // loop's).
        std::swap(*std::max_element(literals.begin(), literals.end()), literals[284]);
        std::swap(*std::max_element(distances.begin(), distances.end()), distances.back());
      }
      stream.DynamicBlock(last, literals, distances);
      break;
    }
  }
  WriteSymbols(in, stream, 8 * in.Byte(), deflate64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static legacy_fuzz::Scratch scratch("fuzz-inflate-streams");
  if (size < 2 || size > 4096) return 0;
  Input in(data, size);
  static const std::size_t kFollowing[] = {0, 15, 64, 300};
  const std::uint32_t layout = in.Byte();
  const std::size_t following = kFollowing[layout % 4];
  const auto loop =
      (layout & 4) != 0 ? unzip::FastSymbolLoop::Portable : unzip::FastSymbolLoop::Best;
  const bool deflate64 = (layout & 8) != 0;
  const auto decoder = deflate64 ? unzip::Inflate64 : unzip::Inflate;

  StreamWriter stream;
  if (deflate64) stream.Deflate64();
  int blocks = 0;
  while (in.More() && stream.Expected().size() < kOutputBudget && blocks < 12) {
    WriteBlock(in, stream, false, deflate64);
    ++blocks;
  }
  WriteBlock(in, stream, true, deflate64);

  std::vector<std::uint8_t> member = stream.Data();
  member.insert(member.end(), following, 0x5A);
  const legacy_fuzz::MemberSizes sizes{static_cast<std::int64_t>(stream.Data().size()), 0, 0};

  unzip::SetFastSymbolLoop(unzip::FastSymbolLoop::Off);
  const legacy_fuzz::Trace careful =
      scratch.RunTraced(member.data(), member.size(), sizes, decoder);
  unzip::SetFastSymbolLoop(loop);
  const legacy_fuzz::Trace fast = scratch.RunTraced(member.data(), member.size(), sizes, decoder);
  if (fast.result != unzip::zrOk || careful.result != unzip::zrOk ||
      scratch.Output() != stream.Expected()) {
    std::abort();  // a valid stream decoded wrongly
  }
  if (fast.crc != careful.crc || fast.events != careful.events || !fast.SameInputAs(careful)) {
    std::abort();  // the fast loop went its own way
  }
  return 0;
}
