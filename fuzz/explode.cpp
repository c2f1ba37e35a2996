// Fuzz target: Explode on arbitrary member data, in all four variants.
//
// Input layout: byte 0 bits 0-1 select the variant (general-purpose flag bits 1 and 2), bits
// 2-3 how the compressed size is declared (see DeclaredSize, byte 1 the adjustment), bit 4
// "sizes follow the data" for the uncompressed size; bytes 2-3 the uncompressed size
// otherwise (little-endian); the rest is the member's data, the last bytes of the archive.
#include <cstdint>
#include <cstdlib>

#include "fuzz/legacy_member.h"
#include "unzip/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static legacy_fuzz::Scratch scratch("explode");
  if (size < 4 || size > (1u << 20)) return 0;
  legacy_fuzz::MemberSizes sizes;
  sizes.flags = static_cast<std::uint16_t>((data[0] & 3) << 1);
  sizes.compressed = legacy_fuzz::DeclaredSize(data[0] >> 2, data[1], size - 4);
  sizes.uncompressed = (data[0] & 0x10) != 0 ? unzip::kSizeFollowsData
                                             : static_cast<std::int32_t>(data[2] | data[3] << 8);

  switch (scratch.Run(data + 4, size - 4, sizes, unzip::Explode)) {
    case unzip::zrOk:
    case unzip::zrReadError:
    case unzip::zrBadData:
      return 0;
    default:
      std::abort();  // nothing else can come of imploded data written to a healthy file
  }
}
