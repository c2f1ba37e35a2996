// What Explode and Unshrink do when the member is aborted, the output cannot be written or the
// archive runs out, and how they hand their output to the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/msg/Msg.h"
#include "tests/support/engine/DecoderHarness.h"
#include "tests/support/engine/ImplodeEncoder.h"
#include "tests/support/engine/ShrinkEncoder.h"
#include "tests/unzip/legacy_archive.h"
#include "unzip/Decoders.h"
#include "unzip/EngineState.h"
#include "unzip/ResultCodes.h"

namespace {

using legacy_test::Noise;
using testing_support::DecoderRun;
using testing_support::DecoderSetup;
using testing_support::RunDecoder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kThreeTrees8K =
    testing_support::kImplode8K | testing_support::kImplodeLiteralTree;
constexpr std::uint16_t kSizesFollow = 8;

bool StartsWith(const Bytes& whole, const Bytes& part) {
  return whole.size() >= part.size() && std::equal(part.begin(), part.end(), whole.begin());
}

struct Member {
  const char* name;
  testing_support::Decoder decoder;
  Bytes data;
  Bytes compressed;
  std::uint16_t flags;
};

std::vector<Member> Members(const Bytes& data) {
  return {{"imploded", unzip::Explode, data, testing_support::Implode(data, kThreeTrees8K),
           kThreeTrees8K},
          {"shrunk", unzip::Unshrink, data, testing_support::Shrink(data), 0}};
}

DecoderSetup SetupFor(const Member& member) {
  DecoderSetup setup;
  setup.flags = member.flags;
  setup.uncompressedSize = static_cast<std::int32_t>(member.data.size());
  setup.after = Bytes(16, 0x50);  // the archive's directory
  return setup;
}

// The decoders as member extraction runs them during an installation: Escape polled at each
// change of the percentage, here held down all along.
testing_support::Decoder gAbortedDecoder = nullptr;
std::int32_t WithEscapeHeld(unzip::EngineState& engine) {
  engine.Progress.NotifyCommand = msg::kVkEscape;
  return gAbortedDecoder(engine);
}

TEST(LegacyFailures, AbortStopsWithoutWritingWhatIsBuffered) {
  msg::Hooks hooks;
  hooks.keyDown = [](int key) { return key == msg::kVkEscape; };
  msg::SetHooks(hooks);
  // Larger than one 4096-byte read, so that the second read reports progress.
  for (const Member& member : Members(Noise(60000, 5))) {
    SCOPED_TRACE(member.name);
    ASSERT_GT(member.compressed.size(), 8192u);
    gAbortedDecoder = member.decoder;
    const DecoderRun run = RunDecoder(WithEscapeHeld, member.compressed, SetupFor(member));
    EXPECT_EQ(run.result, unzip::zrAborted);
    EXPECT_LT(run.output.size(), member.data.size());
    EXPECT_TRUE(StartsWith(member.data, run.output));
    // Only whole windows or output buffers reach the file.
    const std::size_t block = member.decoder == unzip::Explode ? 32768 : 767;
    EXPECT_EQ(run.output.size() % block, 0u);
  }
  msg::ResetHooks();
}

TEST(LegacyFailures, AFailedWriteIsAWriteError) {
  // Small members fail at the final write, large ones when the first block is full.
  for (std::size_t size : {100u, 70000u}) {
    for (const Member& member : Members(Noise(size, 5))) {
      SCOPED_TRACE(std::string(member.name) + ", " + std::to_string(size) + " bytes");
      DecoderSetup setup = SetupFor(member);
      setup.outputReadOnly = true;
      EXPECT_EQ(RunDecoder(member.decoder, member.compressed, setup).result, unzip::zrWriteError);
    }
  }
}

TEST(LegacyFailures, AnArchiveThatEndsEarly) {
  const Bytes data = Noise(20000, 5);
  const Member imploded = Members(data)[0];
  const Bytes half(imploded.compressed.begin(),
                   imploded.compressed.begin() + imploded.compressed.size() / 2);

  {
    SCOPED_TRACE("imploded data cut in half");
    DecoderSetup setup = SetupFor(imploded);
    setup.after.clear();
    const DecoderRun run = RunDecoder(unzip::Explode, half, setup);
    EXPECT_EQ(run.result, unzip::zrReadError);
    EXPECT_TRUE(StartsWith(run.output, Bytes(data.begin(), data.begin() + 1000)));
    // Decoding stops once the input is used up; it does not run on to the declared size.
    EXPECT_LT(run.output.size(), data.size());
  }
  {
    // Without its sizes the member has no end to stop at: decoding runs on into the archive's
    // end.
    SCOPED_TRACE("imploded member whose sizes follow its data");
    DecoderSetup setup = SetupFor(imploded);
    setup.flags |= kSizesFollow;
    setup.uncompressedSize = unzip::kSizeFollowsData;
    setup.compressedSize = unzip::kSizeFollowsData;
    const DecoderRun run = RunDecoder(unzip::Explode, imploded.compressed, setup);
    EXPECT_EQ(run.result, unzip::zrReadError);
    EXPECT_TRUE(StartsWith(run.output, data));
  }
  {
    // Unshrink stops at the end of the archive too, rather than decoding the old bytes the
    // refills serve after it for the rest of its bit budget (200 * 8 - 9 bits, 176 codes).
    SCOPED_TRACE("shrunk data shorter than its compressed size");
    DecoderSetup setup;
    setup.compressedSize = 200;
    const DecoderRun run = RunDecoder(unzip::Unshrink, Bytes(100, 0), setup);
    EXPECT_EQ(run.result, unzip::zrReadError);
    EXPECT_LT(run.output.size(), 177u);
  }
}

std::vector<std::int32_t> gReports;
void RecordReport(std::int32_t bytes, unzip::TReportRecord* record) {
  EXPECT_EQ(record->Status, unzip::rpBytesWritten);
  gReports.push_back(bytes);
}

// A block that fills up is written at once; the end still writes (and reports) what is left,
// nothing included.
TEST(LegacyFailures, OutputIsWrittenInWholeBlocksThenTheRest) {
  const struct {
    const char* name;
    Member member;
    bool nothingExpected;  // the member's declared size is 0: the trees are read, no more
    std::vector<std::int32_t> reports;
  } cases[] = {
      {"imploded, exactly one window", Members(Noise(32768, 5))[0], false, {32768, 0}},
      {"imploded, nothing expected", Members(Bytes{'a'})[0], true, {0}},
      {"shrunk, exactly one output buffer", Members(Noise(767, 5))[1], false, {767, 0}},
      {"shrunk, one buffer and a bit", Members(Noise(1000, 5))[1], false, {767, 233}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderSetup setup = SetupFor(c.member);
    if (c.nothingExpected) setup.uncompressedSize = 0;
    gReports.clear();
    unzip::Engine.Report.ReportCallback = RecordReport;
    const DecoderRun run = RunDecoder(c.member.decoder, c.member.compressed, setup);
    unzip::Engine.Report.ReportCallback = nullptr;
    EXPECT_EQ(run.result, unzip::zrOk);
    EXPECT_EQ(gReports, c.reports);
    EXPECT_EQ(run.output.size(), static_cast<std::size_t>(setup.uncompressedSize));
  }
}

}  // namespace
