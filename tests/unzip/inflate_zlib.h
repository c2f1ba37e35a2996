// Raw deflate streams made by zlib, the reference compressor of the inflate suites.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace inflate_testing {

// A raw stream (negative window bits: no zlib header or trailer, as a ZIP member stores it);
// empty if zlib refused the settings.
inline std::vector<std::uint8_t> RawDeflate(const std::vector<std::uint8_t>& data, int level,
                                            int strategy = Z_DEFAULT_STRATEGY) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return {};
  std::vector<std::uint8_t> out(deflateBound(&stream, data.size()) + 16);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  return out;
}

}  // namespace inflate_testing
