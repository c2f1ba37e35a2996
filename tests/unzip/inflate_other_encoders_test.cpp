// Deflate streams made by another encoder than zlib (7-Zip's, see tests/data/inflate) decode to
// the size and CRC-32 that its archive recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/engine/DecoderHarness.h"
#include "unzip/Decoders.h"

namespace {

TEST(InflateOtherEncoders, SevenZipStreamsDecode) {
  for (const char* name :
       {"7zip-deflate-mx1.bin", "7zip-deflate-mx5.bin", "7zip-deflate-mx9.bin"}) {
    SCOPED_TRACE(name);
    const auto compressed =
        testing_support::ReadAll(testing_support::FixturesDir() / "inflate" / name);
    ASSERT_FALSE(compressed.empty());
    const auto run = testing_support::RunDecoder(unzip::Inflate, compressed);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output.size(), 46903u);
    EXPECT_EQ(run.crc, 0x671976DFu);
  }
}

}  // namespace
