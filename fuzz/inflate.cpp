// Fuzz target: Inflate on arbitrary compressed bytes, set up as member extraction sets it up.
//
// Input layout: byte 0 picks how the member's compressed size is declared, byte 1 is an
// adjustment for it, the rest is the member's data in the archive:
//   0: the data's size;  1: "sizes follow the data" (2147483647);
//   2: the data's size less byte 1 (at least 0);  3: the data's size plus byte 1.
#include <cstdint>
#include <cstdlib>

#include "fuzz/legacy_member.h"
#include "unzip/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static legacy_fuzz::Scratch scratch("fuzz-inflate");
  if (size < 2 || size > (1u << 20)) return 0;
  const legacy_fuzz::MemberSizes sizes{legacy_fuzz::DeclaredSize(data[0], data[1], size - 2), 0, 0};
  switch (scratch.Run(data + 2, size - 2, sizes, unzip::Inflate)) {
    case unzip::zrOk:
    case unzip::zrReadError:
    case unzip::zrBadData:
    case 1:  // a repeat or zero run past the declared lengths
    case 3:  // no memory for the fixed code's table
      return 0;
    default:
      std::abort();  // nothing else can come of deflated data with a working output file
  }
}
