// The buffered input, bit accumulator, output window flush with its CRC, and progress/abort poll.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/msg/Msg.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/DecoderHarness.h"
#include "unzip/InputOutput.h"

namespace {

using namespace unzip;
using testing_support::TempDir;

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Puts the engine in the state ExtractMember leaves it in before a decoder runs, with the
// archive holding `archive` and positioned at its start, and records what the message hooks see.
class InputOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msg::Hooks hooks;
    hooks.pumpMessages = [this](std::intptr_t) { ++pumps; };
    hooks.tickCount = [this] { return tick; };
    hooks.keyDown = [this](int key) {
      polledKeys.push_back(key);
      return keyIsDown;
    };
    hooks.sendCommand = [this](std::intptr_t window, std::int32_t command, std::int16_t* value) {
      commands.push_back({window, command, *value});
      if (receiverAborts) *value = -1;
    };
    msg::SetHooks(hooks);
    report.ReportCallback = nullptr;
  }

  void TearDown() override {
    msg::ResetHooks();
    report.ReportCallback = nullptr;
    member.ArchiveFile.Close();
    member.OutputFile.Close();
    output.OutputWindow = nullptr;
  }

  void OpenArchive(const std::vector<std::uint8_t>& archive, std::int64_t compressedSize) {
    testing_support::WriteAll(dir / "archive.zip", archive);
    ASSERT_EQ(member.ArchiveFile.Open((dir / "archive.zip").string(), plat::File::Access::Read),
              0u);
    member.CompressedSize = compressedSize;
    BeginMember(engine, 0, 0);
    EmptyInput(in);
    pumps = 0;  // only the refills' pumps are counted
  }

  void Progress() { ReportProgress(progress, in.BytesRead, member.CompressedSize); }

  struct Command {
    std::intptr_t window;
    std::int32_t command;
    std::int16_t value;
  };

  EngineState& engine = Engine;
  MemberState& member = engine.Member;
  InputState& in = engine.Input;
  OutputState& output = engine.Output;
  ProgressState& progress = engine.Progress;
  ReportChannel& report = engine.Report;
  TempDir dir;
  int pumps = 0;
  std::uint32_t tick = 0;
  bool keyIsDown = false;
  bool receiverAborts = false;
  std::vector<int> polledKeys;
  std::vector<Command> commands;
};

TEST_F(InputOutputTest, RefillReadsOnePastTheMemberThenServesTheStaleBuffer) {
  // A member of exactly 4096 bytes followed by 100 bytes of the next record.
  const auto archive = Pattern(4196, 1);
  OpenArchive(archive, 4096);

  RefillInput(engine);
  EXPECT_EQ(in.BytesRead, 4096);
  EXPECT_EQ(in.InputLast, 4095);
  EXPECT_FALSE(in.InputExhausted);
  EXPECT_EQ(0, std::memcmp(in.InputBuffer, archive.data(), 4096));

  // 4096 <= 4096 + 2: the bytes after the member are still read.
  RefillInput(engine);
  EXPECT_EQ(in.BytesRead, 4196);
  EXPECT_EQ(in.InputLast, 99);
  EXPECT_EQ(in.InputPos, 0);
  EXPECT_FALSE(in.InputExhausted);
  EXPECT_EQ(0, std::memcmp(in.InputBuffer, archive.data() + 4096, 100));
  EXPECT_EQ(pumps, 2);

  // Past the bound: nothing is read or pumped, the old contents count as a full buffer.
  RefillInput(engine);
  EXPECT_TRUE(in.InputExhausted);
  EXPECT_EQ(in.BytesRead, 4196);
  EXPECT_EQ(in.InputLast, 4095);
  EXPECT_EQ(in.InputPos, 0);
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(0, std::memcmp(in.InputBuffer, archive.data() + 4096, 100));
}

// After a first refill of 4096 bytes, a further one still reads while 4096 <= size + 2: the
// look-ahead of up to two bytes past the member's data is served from the archive.
TEST_F(InputOutputTest, ARefillReadsWhileAtMostTwoBytesPastTheMemberWereFetched) {
  const struct {
    std::int32_t compressedSize;
    bool secondRefillReads;
  } cases[] = {{4093, false}, {4094, true}, {4095, true}};
  const auto archive = Pattern(3 * 4096, 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compressedSize);
    OpenArchive(archive, c.compressedSize);
    RefillInput(engine);
    RefillInput(engine);
    EXPECT_EQ(in.InputExhausted, !c.secondRefillReads);
    EXPECT_EQ(in.BytesRead, c.secondRefillReads ? 8192 : 4096);
    member.ArchiveFile.Close();
  }
}

TEST_F(InputOutputTest, EndOfFileCountsAFullBufferAndSetsExhausted) {
  const auto archive = Pattern(100, 2);
  OpenArchive(archive, 5000);
  RefillInput(engine);
  EXPECT_EQ(in.BytesRead, 100);
  EXPECT_FALSE(in.InputExhausted);
  RefillInput(engine);
  EXPECT_TRUE(in.InputExhausted);
  EXPECT_EQ(in.BytesRead, 100 + 4096);
  EXPECT_EQ(in.InputLast, 4095);
  EXPECT_EQ(0, std::memcmp(in.InputBuffer, archive.data(), 100));
  // The flag is never cleared by a later read.
  RefillInput(engine);
  EXPECT_TRUE(in.InputExhausted);
}

TEST_F(InputOutputTest, ReadErrorCountsLikeEndOfFile) {
  OpenArchive(Pattern(5000, 3), 5000);
  plat::FailNth failRead(plat::Operation::Read, 1, plat::kAccessDenied);
  plat::FaultHook* previous = plat::SetFaultHook(&failRead);
  RefillInput(engine);
  plat::SetFaultHook(previous);
  EXPECT_TRUE(in.InputExhausted);
  EXPECT_EQ(in.BytesRead, 4096);
  EXPECT_EQ(in.InputLast, 4095);
}

TEST_F(InputOutputTest, TheBoundHoldsForTheLargestCompressedSize) {
  // CompressedSize + 2 would overflow: the bound is a difference.
  OpenArchive(Pattern(10, 4), INT64_MAX);
  in.BytesRead = INT64_MAX - 4096;
  RefillInput(engine);
  EXPECT_FALSE(in.InputExhausted);
  EXPECT_EQ(in.InputLast, 9);
  EXPECT_EQ(in.BytesRead, INT64_MAX - 4086);
  EXPECT_EQ(pumps, 1);
}

TEST_F(InputOutputTest, ZeroSizedMemberStillReadsOnceAndReportsNothing) {
  OpenArchive(Pattern(50, 5), 0);
  progress.NotifyWindow = 7;
  RefillInput(engine);
  EXPECT_EQ(in.BytesRead, 50);
  EXPECT_FALSE(in.InputExhausted);
  RefillInput(engine);  // 50 > 0 + 2
  EXPECT_TRUE(in.InputExhausted);
  EXPECT_TRUE(commands.empty());
}

// What an aborted member whose input ran out leaves behind must not reach the next member.
TEST_F(InputOutputTest, BeginMemberStartsFromWhatTheLastMemberLeft) {
  OpenArchive(Pattern(100, 11), 100);
  RefillInput(engine);
  RefillInput(engine);
  ASSERT_TRUE(in.InputExhausted);
  progress.AbortRequested = true;
  progress.LastPercent = 100;
  member.RunningCrc = 0x12345678u;
  tick = 777;

  BeginMember(engine, 5, 1234);

  EXPECT_EQ(in.BytesRead, 0);
  EXPECT_FALSE(in.InputExhausted);
  EXPECT_FALSE(progress.AbortRequested);
  EXPECT_EQ(progress.LastPercent, 0);
  EXPECT_EQ(progress.NotifyWindow, 5);
  EXPECT_EQ(progress.NotifyCommand, 1234);
  EXPECT_EQ(member.RunningCrc, 0xFFFFFFFFu);
  EXPECT_EQ(pumps, 3);  // the two refills', then its own
  EXPECT_EQ(progress.LastPumpTick, 777u);
}

TEST_F(InputOutputTest, PumpsOncePerRefillAndRecordsTheTick) {
  const auto archive = Pattern(10000, 6);
  OpenArchive(archive, 10000);
  tick = 12345;
  std::vector<std::uint8_t> got;
  for (int i = 0; i < 10000; ++i) got.push_back(NextByte(engine));
  EXPECT_EQ(got, archive);
  EXPECT_EQ(pumps, 3);
  EXPECT_EQ(progress.LastPumpTick, 12345u);

  tick = 99;  // the bound path neither pumps nor takes the tick
  in.BytesRead = 20000;
  RefillInput(engine);
  EXPECT_EQ(pumps, 3);
  EXPECT_EQ(progress.LastPumpTick, 12345u);
}

TEST_F(InputOutputTest, BitsComeLeastSignificantFirstInFileOrder) {
  OpenArchive({0x12, 0xE4, 0x5A}, 3);
  RefillInput(engine);
  in.BitBuffer = 0x5;  // three bits already held
  in.BitCount = 3;
  RequireBits(engine, 16);
  EXPECT_EQ(in.BitCount, 19);
  EXPECT_EQ(in.BitBuffer, 0x5u | (0x12u << 3) | (0xE4u << 11));
  DropBits(in, 16);
  EXPECT_EQ(in.BitCount, 3);
  EXPECT_EQ(in.BitBuffer, 0xE4u >> 5);  // the top three bits of the second byte
  RequireBits(engine, 3);               // already held: reads nothing
  EXPECT_EQ(in.InputPos, 2);
  RequireBits(engine, 4);
  EXPECT_EQ(in.BitCount, 11);
  EXPECT_EQ(in.BitBuffer, (0xE4u >> 5) | (0x5Au << 3));
}

TEST_F(InputOutputTest, RequireBitsRefillsAcrossTheBufferEnd) {
  auto archive = Pattern(4097, 7);
  OpenArchive(archive, 4097);
  RefillInput(engine);
  in.InputPos = 4095;
  RequireBits(engine, 16);
  EXPECT_EQ(in.BitBuffer, archive[4095] | (static_cast<std::uint32_t>(archive[4096]) << 8));
  EXPECT_EQ(in.BytesRead, 4097);
}

class WriteWindowTest : public InputOutputTest {
 protected:
  void SetUp() override {
    InputOutputTest::SetUp();
    window = std::make_unique<std::uint8_t[]>(kOutputWindowSize);
    output.OutputWindow = window.get();
    const auto bytes = Pattern(kOutputWindowSize, 9);
    std::memcpy(output.OutputWindow, bytes.data(), bytes.size());
    testing_support::WriteAll(dir / "out.bin", "");
    ResetCrc(member.RunningCrc);
    reports.clear();
    report.ReportRecord = {};
  }

  static void Record(std::int32_t code, TReportRecord* record) {
    reports.push_back({code, record->Status});
  }

  std::unique_ptr<std::uint8_t[]> window;
  static inline std::vector<std::pair<std::int32_t, std::int32_t>> reports;
};

TEST_F(WriteWindowTest, WritesUpdatesTheCrcAndReportsTheCount) {
  ASSERT_EQ(member.OutputFile.Open((dir / "out.bin").string(), plat::File::Access::Create), 0u);
  report.ReportCallback = &Record;
  EXPECT_TRUE(WriteWindow(engine, kOutputWindowSize));
  EXPECT_TRUE(WriteWindow(engine, 1000));
  EXPECT_TRUE(WriteWindow(engine, 0));  // writes nothing, leaves the CRC, still reports
  member.OutputFile.Close();

  std::vector<std::uint8_t> expected(output.OutputWindow, output.OutputWindow + kOutputWindowSize);
  expected.insert(expected.end(), output.OutputWindow, output.OutputWindow + 1000);
  EXPECT_EQ(testing_support::ReadAll(dir / "out.bin"), expected);
  FinishCrc(member.RunningCrc);
  EXPECT_EQ(member.RunningCrc, testing_support::ReferenceCrc32(expected));
  const std::vector<std::pair<std::int32_t, std::int32_t>> wanted = {
      {kOutputWindowSize, rpBytesWritten}, {1000, rpBytesWritten}, {0, rpBytesWritten}};
  EXPECT_EQ(reports, wanted);
}

TEST_F(WriteWindowTest, FailedWriteReturnsFalseWithoutReportButStillCountsTheCrc) {
  // A file opened for reading only refuses the write.
  ASSERT_EQ(member.OutputFile.Open((dir / "out.bin").string(), plat::File::Access::Read), 0u);
  report.ReportCallback = &Record;
  EXPECT_FALSE(WriteWindow(engine, 100));
  EXPECT_TRUE(reports.empty());
  FinishCrc(member.RunningCrc);
  EXPECT_EQ(member.RunningCrc,
            testing_support::ReferenceCrc32({output.OutputWindow, output.OutputWindow + 100}));
}

TEST_F(WriteWindowTest, InjectedWriteFailureIsReportedAsFalse) {
  ASSERT_EQ(member.OutputFile.Open((dir / "out.bin").string(), plat::File::Access::Create), 0u);
  plat::FailNth full(plat::Operation::Write, 1, plat::kDiskFull);
  plat::FaultHook* previous = plat::SetFaultHook(&full);
  report.ReportCallback = &Record;
  EXPECT_FALSE(WriteWindow(engine, 10));
  plat::SetFaultHook(previous);
  EXPECT_TRUE(reports.empty());
}

struct ProgressCase {
  std::int64_t compressedSize;
  std::int64_t bytesRead;
  std::int32_t lastPercent;
  int passedOn;  // the percentage sent, or -1 for none
};

class ReportProgressTest : public InputOutputTest,
                           public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ReportProgressTest, PassesOnlyChangedPercentagesComputedIn64Bits) {
  const ProgressCase& c = GetParam();
  member.CompressedSize = c.compressedSize;
  in.BytesRead = c.bytesRead;
  progress.LastPercent = c.lastPercent;
  progress.NotifyWindow = 42;
  progress.NotifyCommand = 1234;
  Progress();
  if (c.passedOn < 0) {
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(progress.LastPercent, c.lastPercent);
  } else {
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].window, 42);
    EXPECT_EQ(commands[0].command, 1234);
    EXPECT_EQ(commands[0].value, c.passedOn);
    EXPECT_EQ(progress.LastPercent, c.passedOn);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportProgressTest,
    ::testing::Values(ProgressCase{0, 4096, 0, -1},             // no size: never reported
                      ProgressCase{1000, 500, 0, 50},           //
                      ProgressCase{1000, 500, 50, -1},          // unchanged
                      ProgressCase{1000, 4, 0, -1},             // 0 % is never passed on
                      ProgressCase{100, 4096, 0, 100},          // read past the member: capped
                      ProgressCase{60000000, 30000000, 0, 50},  // 3e9 overflows 32 bits
                      ProgressCase{kSizeFollowsData, 21474836, 0, -1},
                      ProgressCase{kSizeFollowsData, 21474837, 0, 1},
                      ProgressCase{kSizeFollowsData, kSizeFollowsData, 99, 100},
                      ProgressCase{-5, 100, 0, 100},  // damaged size: held at 100
                      // Members of 4 GiB and more: the percentage of the whole, never wrapped.
                      ProgressCase{5LL << 30, 1LL << 30, 0, 20},
                      ProgressCase{5LL << 30, (5LL << 30) - 1, 20, 99},
                      ProgressCase{INT64_MAX, INT64_MAX / 2, 0, 50}));

TEST_F(InputOutputTest, ReceiverAsksForAbortByStoringMinusOne) {
  member.CompressedSize = 100;
  progress.NotifyWindow = 5;
  progress.LastPercent = 0;
  in.BytesRead = 10;
  receiverAborts = true;
  Progress();
  EXPECT_TRUE(progress.AbortRequested);
  // Assigned anew at every report: a receiver that leaves the value clears it.
  receiverAborts = false;
  in.BytesRead = 20;
  Progress();
  EXPECT_FALSE(progress.AbortRequested);
  EXPECT_TRUE(polledKeys.empty());
}

TEST_F(InputOutputTest, WithoutWindowTheKeyOfNotifyCommandIsPolledAtEachChange) {
  member.CompressedSize = 100;
  progress.NotifyWindow = 0;
  progress.NotifyCommand = msg::kVkEscape;
  progress.LastPercent = 0;

  keyIsDown = true;
  in.BytesRead = 10;
  Progress();
  EXPECT_TRUE(progress.AbortRequested);

  keyIsDown = false;
  Progress();  // same percentage: not polled, the request stands
  EXPECT_TRUE(progress.AbortRequested);

  in.BytesRead = 20;
  Progress();  // released before the next change: cleared again
  EXPECT_FALSE(progress.AbortRequested);
  EXPECT_EQ(polledKeys, (std::vector<int>{msg::kVkEscape, msg::kVkEscape}));
  EXPECT_TRUE(commands.empty());

  progress.NotifyCommand = 0;  // no key to poll
  keyIsDown = true;
  in.BytesRead = 30;
  Progress();
  EXPECT_FALSE(progress.AbortRequested);
  EXPECT_EQ(polledKeys.size(), 2u);
  EXPECT_EQ(progress.LastPercent, 30);
}

}  // namespace
