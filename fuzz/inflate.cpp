// Fuzz target: Inflate on arbitrary compressed bytes, set up as member extraction sets it up,
// decoded twice: with the fast symbol loop and with the careful loop alone, which must agree
// in the result, the output, the pumps and reports in their order, and on success in the bit
// input left for a data descriptor. Where zlib decodes the stream to its end, Inflate must
// succeed with the same bytes (it also accepts more than zlib, such as distances before the
// first byte).
//
// Input layout: byte 0 picks how the member's compressed size is declared (low 2 bits), which
// fast loop runs (bit 2: the one for any processor, else the best) and the format (bit 3:
// Deflate64, method 9, which zlib does not read), byte 1 is an adjustment for the size, the rest
// is the member's data in the archive:
//   0: the data's size;  1: "sizes follow the data" (2147483647);
//   2: the data's size less byte 1 (at least 0);  3: the data's size plus byte 1.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>

#include "fuzz/legacy_member.h"
#include "unzip/Decoders.h"
#include "unzip/InflateSymbols.h"

namespace {

// zlib's raw inflate of the whole data: whether it reached the final block's end, and the CRC
// and size of what it decoded.
struct ZlibVerdict {
  bool complete = false;
  std::uint32_t crc = 0;
  std::int64_t size = 0;
};

ZlibVerdict Zlib(const std::uint8_t* data, std::size_t size) {
  ZlibVerdict verdict;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) std::abort();
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  uLong crc = crc32(0, nullptr, 0);
  int status = Z_OK;
  while (status == Z_OK) {
    std::uint8_t out[32768];
    stream.next_out = out;
    stream.avail_out = sizeof out;
    status = inflate(&stream, Z_NO_FLUSH);
    const uInt produced = static_cast<uInt>(sizeof out - stream.avail_out);
    crc = crc32(crc, out, produced);
    verdict.size += produced;
    if (status == Z_OK && produced == 0 && stream.avail_in == 0) break;
  }
  verdict.complete = status == Z_STREAM_END;
  verdict.crc = static_cast<std::uint32_t>(crc);
  inflateEnd(&stream);
  return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static legacy_fuzz::Scratch scratch("fuzz-inflate");
  if (size < 2 || size > (1u << 20)) return 0;
  const legacy_fuzz::MemberSizes sizes{legacy_fuzz::DeclaredSize(data[0], data[1], size - 2), 0, 0};

  const bool deflate64 = (data[0] & 8) != 0;
  const auto decoder = deflate64 ? unzip::Inflate64 : unzip::Inflate;
  unzip::SetFastSymbolLoop(unzip::FastSymbolLoop::Off);
  const legacy_fuzz::Trace careful = scratch.RunTraced(data + 2, size - 2, sizes, decoder);
  unzip::SetFastSymbolLoop((data[0] & 4) != 0 ? unzip::FastSymbolLoop::Portable
                                              : unzip::FastSymbolLoop::Best);
  const legacy_fuzz::Trace fast = scratch.RunTraced(data + 2, size - 2, sizes, decoder);
  if (fast.result != careful.result || fast.crc != careful.crc || fast.written != careful.written ||
      fast.events != careful.events || (fast.result == unzip::zrOk && !fast.SameInputAs(careful))) {
    std::abort();  // the fast loop went its own way
  }

  switch (fast.result) {
    case unzip::zrOk:
    case unzip::zrReadError:
    case unzip::zrBadData:
    case 1:  // a repeat or zero run past the declared lengths
      break;
    default:
      std::abort();  // nothing else can come of deflated data with a working output file
  }
  // All of the data is there to read unless the declared size stops the input early.
  if ((data[0] & 3) != 2 && !deflate64) {
    const ZlibVerdict zlib = Zlib(data + 2, size - 2);
    // The trace holds the engine's running register; member extraction finishes it by
    // complementing, as zlib's value is.
    if (zlib.complete &&
        (fast.result != unzip::zrOk || ~fast.crc != zlib.crc || fast.written != zlib.size)) {
      std::abort();  // zlib decoded a stream that Inflate decodes otherwise
    }
  }
  return 0;
}
