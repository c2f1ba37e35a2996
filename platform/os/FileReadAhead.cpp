// Reads of a file opened with File::Access::ReadAhead, served from bytes read ahead at their
// offset; shared by both halves of the layer, each of which gives ReadAt.
#include <algorithm>
#include <cstring>

#include "platform/os/Os.h"

namespace plat {
namespace {

// A first read holds a local header, its name and a small member's data together with the 4 KiB
// a decoder's first refill asks for, so a member read alone costs one call. Reads that run on
// from the bytes held double up to the largest, which serves 64 such refills of a large member
// or the headers and data of many small ones.
constexpr std::uint32_t kFirstReadAhead = 16 * 1024;
constexpr std::uint32_t kLargestReadAhead = 256 * 1024;
constexpr std::int64_t kReadAgain = 8 * 1024;

}  // namespace

ErrorCode File::ReadAhead(void* buffer, std::uint32_t size, std::uint32_t& got) {
  ReadAheadState& ahead = ahead_;
  auto* const out = static_cast<std::uint8_t*>(buffer);
  const std::int64_t startedAt = ahead.position;
  got = 0;
  bool ended = false;  // the last read from the OS met the end of the file
  while (got < size) {
    const std::int64_t end = ahead.start + ahead.length;
    if (ahead.position >= ahead.start && ahead.position < end) {
      const std::uint32_t n =
          static_cast<std::uint32_t>(std::min<std::int64_t>(size - got, end - ahead.position));
      std::memcpy(out + got, ahead.bytes.data() + (ahead.position - ahead.start), n);
      got += n;
      ahead.position += n;
      continue;
    }
    if (ended) break;
    const std::uint32_t rest = size - got;
    std::uint32_t n = 0;
    ErrorCode error = kOk;
    if (rest >= kLargestReadAhead) {
      // As large as a read ahead would be: straight into the caller's buffer.
      error = ReadAt(ahead.position, out + got, rest, n);
      got += n;
      ahead.position += n;
      ended = true;
    } else {
      // Runs on: starts at the end of the bytes held or a little past it (a member's name and
      // extra field skipped after its header). The last bytes held are read again with the next
      // ones: a decoder's refill runs past its member's end, and the next member's header, which
      // lies before the refill's end, stays within the bytes held.
      const bool runsOn = ahead.length > 0 && ahead.position >= end &&
                          ahead.position - end <= static_cast<std::int64_t>(kFirstReadAhead);
      const std::int64_t from =
          runsOn ? std::max(ahead.start, ahead.position - kReadAgain) : ahead.position;
      const auto behind = static_cast<std::uint32_t>(ahead.position - from);
      const std::uint32_t wanted = std::max(
          rest + behind,
          runsOn ? std::min(2 * static_cast<std::uint32_t>(ahead.bytes.size()), kLargestReadAhead)
                 : kFirstReadAhead);
      ahead.bytes.resize(wanted);
      ahead.start = from;
      ahead.length = 0;
      error = ReadAt(from, ahead.bytes.data(), wanted, n);
      ahead.length = n;
      ended = n < wanted;
    }
    if (error != kOk) {
      // As a failed read of the OS: nothing read, the position where it was.
      got = 0;
      ahead.position = startedAt;
      return error;
    }
  }
  return kOk;
}

}  // namespace plat
