// Fuzz target: Unshrink on arbitrary member data.
//
// Input layout: byte 0 bits 0-1 select how the compressed size is declared (see DeclaredSize,
// byte 1 the adjustment); the rest is the member's data, the last bytes of the archive.
#include <cstdint>
#include <cstdlib>

#include "fuzz/legacy_member.h"
#include "unzip/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static legacy_fuzz::Scratch scratch("unshrink");
  if (size < 2 || size > (1u << 20)) return 0;
  legacy_fuzz::MemberSizes sizes;
  sizes.flags = 0;
  sizes.compressed = legacy_fuzz::DeclaredSize(data[0], data[1], size - 2);
  sizes.uncompressed = 0;  // not used by Unshrink

  switch (scratch.Run(data + 2, size - 2, sizes, unzip::Unshrink)) {
    case unzip::zrOk:
    case unzip::zrReadError:  // the data ends before its declared size
    case unzip::zrBadData:
    case unzip::zrUnsupportedMethod:
      return 0;
    default:
      std::abort();  // nothing else can come of shrunk data written to a healthy file
  }
}
