// Inputs that the inflate fuzz target once crashed on, run the way that target runs them:
// byte 0 picks how the compressed size is declared (0: the data's size), byte 1 adjusts it,
// the rest is the member's data. Under the sanitizers these catch the faults again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/engine/DecoderHarness.h"
#include "unzip/Decoders.h"
#include "unzip/EngineState.h"

namespace {

struct FoundInput {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::int32_t result;
};

const FoundInput kFound[] = {
    // A fixed block whose back-reference reads from 2 bytes ahead of its destination, in the
    // window's initial zeros: an overlapping copy once went through memcpy.
    {"SourceAheadOverlap", {0x64, 0x01, 0x02, 0x32, 0x51, 0x6F, 0xFF, 0xFF}, -3},
};

class FuzzFindings : public testing::TestWithParam<FoundInput> {};

TEST_P(FuzzFindings, DecodeWithoutFault) {
  const FoundInput& input = GetParam();
  ASSERT_GE(input.bytes.size(), 2u);
  ASSERT_EQ(input.bytes[0] % 4, 0) << "only inputs with the exact declared size are kept here";
  // Input that runs out is served the stale buffer again: start from a known one.
  std::memset(unzip::Engine.Input.InputBuffer, 0, sizeof unzip::Engine.Input.InputBuffer);
  const std::vector<std::uint8_t> data(input.bytes.begin() + 2, input.bytes.end());
  EXPECT_EQ(testing_support::RunDecoder(unzip::Inflate, data).result, input.result);
}

INSTANTIATE_TEST_SUITE_P(Inflate, FuzzFindings, testing::ValuesIn(kFound),
                         [](const testing::TestParamInfo<FoundInput>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
