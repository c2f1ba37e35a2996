// A deflated member large enough to be decoded on a second thread while the calling thread writes
// it: the same events in the same order as any member, a write for each window, and on every
// failure (a failed write, a full disk, a wrong CRC, damaged data, an abort, an exception from a
// message handler) the decoding thread stopped, no file left under the member's name and no
// further member written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/unzip/extract_support.h"
#include "unzip/EngineState.h"

namespace {

using extract_support::Archive;
using extract_support::Deflate;
using extract_support::DeflatedMember;
using extract_support::EventOrder;
using extract_support::Events;
using extract_support::HookScope;
using extract_support::Order;
using extract_support::Record;
using extract_support::SampleText;
using extract_support::WriteArchive;
using testing_support::ReadAll;
using testing_support::StoredMember;
using testing_support::TempDir;
using testing_support::ZipMember;
using namespace unzip;

// Over the 1 MiB from which a member is decoded on a second thread, and no whole number of
// windows.
const std::vector<std::uint8_t> kContent = SampleText((3u << 19) + 1000);
// Each bytes event is checked against this size. For the 1,573,864 bytes of kContent, a whole run
// reports (1,573,864 + 32,767) / 32,768 = 49 windows, the last of them 1,000 bytes.
constexpr std::int32_t kWindow = 32768;

// The content's first half deflated up to a flush, then a block of the reserved type 3.
std::vector<std::uint8_t> DamagedHalfway() {
  // The sync flush ends the stream on a byte boundary, so the byte pushed next is read as a fresh
  // block header. The first half is 786,932 bytes, which is 24 whole windows before the damage is
  // reached.
  std::vector<std::uint8_t> stream =
      Deflate(std::vector<std::uint8_t>(kContent.begin(), kContent.begin() + kContent.size() / 2),
              6, Z_SYNC_FLUSH);
  stream.push_back(0x07);  // BFINAL 1, BTYPE 11 (RFC 1951, 3.2.3): reserved, an error
  return stream;
}

// One failure to run the large member through. The damage edits the member before the archive is
// written, the hook supplies a fault hook for the call, and the remaining fields are the outcome
// the call must show.
struct FailureCase {
  const char* name;
  std::function<void(ZipMember&)> damage;  // of the large member
  // An empty function installs no hook: the test then sets a null fault hook for the call.
  std::function<std::unique_ptr<plat::FaultHook>()> hook;
  // When true, the key hook answers that Escape is held, which is what drives the abort case.
  bool escapeHeld;
  std::int32_t result;   // of the call
  std::int32_t failure;  // the status of the member's failure event
  Order order;
  std::int32_t windowsReported;  // -1: any number
};

// Found by Google Test through argument lookup, so a failing case prints its name rather than the
// raw bytes of the struct.
void PrintTo(const FailureCase& test, std::ostream* out) {
  *out << test.name;
}

class OverlappedMember : public testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override { Events().clear(); }

  // The small stored member after the large one shows whether a failure stops the call before any
  // further member is written. A null test gives the archive undamaged.
  std::string Write(const FailureCase* test) {
    ZipMember large = DeflatedMember("big.dat", kContent);
    // The damage function is checked before use, since calling an empty std::function throws.
    if (test != nullptr && test->damage) test->damage(large);
    return WriteArchive(dir_.path(), Archive({large, StoredMember("after.txt", "after")}));
  }
  std::string dest() const { return (dir_ / "dest").string(); }

  // The bytes events of the call, checked to be at most a window each.
  std::int64_t ReportedBytes(std::int32_t& windows) const {
    std::int64_t sum = 0;
    windows = 0;
    for (const auto& event : Events()) {
      if (event.status != rpBytesWritten || event.name.find("big.dat") == std::string::npos) {
        continue;
      }
      EXPECT_GE(event.code, 0);
      EXPECT_LE(event.code, kWindow);
      sum += event.code;
      ++windows;
    }
    return sum;
  }

  TempDir dir_;
};

TEST_F(OverlappedMember, WritesAndReportsEachWindowAsAnyMemberDoes) {
  const std::string archive = Write(nullptr);
  EXPECT_EQ(ExtractWithCallbacks(archive.c_str(), dest().c_str(), "*.*", Record, nullptr), 2);
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone,
                                 rpMemberStart, rpBytesWritten, rpMemberDone, rpArchiveDone}));
  std::int32_t windows = 0;
  // Summing every window's count must give the whole member, with none counted twice or lost.
  EXPECT_EQ(ReportedBytes(windows), static_cast<std::int64_t>(kContent.size()));
  EXPECT_EQ(windows, static_cast<std::int32_t>((kContent.size() + kWindow - 1) / kWindow));
  EXPECT_EQ(ReadAll(dir_ / "dest/big.dat"), kContent);
  EXPECT_EQ(ReadAll(dir_ / "dest/after.txt"), extract_support::Bytes("after"));
  // After a whole run the engine is free again and the archive is closed, so a later call can
  // start.
  EXPECT_FALSE(EngineBusy());
  EXPECT_FALSE(Engine.Member.ArchiveFile.IsOpen());
}

TEST_P(OverlappedMember, FailsLeavingNoFileAndWritingNoFurtherMember) {
  const FailureCase& test = GetParam();
  const std::string archive = Write(&test);
  // The unique_ptr owns the hook for the whole test. The raw pointer handed over is replaced by
  // the previous hook right after the call, before the hook is destroyed.
  const std::unique_ptr<plat::FaultHook> hook = test.hook ? test.hook() : nullptr;
  plat::FaultHook* const previous = plat::SetFaultHook(hook.get());
  msg::Hooks keys;
  keys.keyDown = [&](int key) { return test.escapeHeld && key == msg::kVkEscape; };
  const HookScope scope(keys);

  const std::int32_t result =
      ExtractWithCallbacks(archive.c_str(), dest().c_str(), "*.*", Record, nullptr);
  plat::SetFaultHook(previous);

  EXPECT_EQ(result, test.result);
  EXPECT_EQ(EventOrder(), test.order);
  // A fatal event carries its failure in status, and a member failure carries it in code. For
  // example, DamagedHalfway ends with an rpFatal event whose status is zrBadData.
  const auto failed = std::find_if(Events().begin(), Events().end(), [](const auto& event) {
    return event.code == rpFatal || event.status == rpMemberFailed;
  });
  ASSERT_NE(failed, Events().end());
  EXPECT_EQ(failed->code == rpFatal ? failed->status : failed->code, test.failure);
  std::int32_t windows = 0;
  ReportedBytes(windows);
  // The abort case passes -1, since how many windows are written before Escape is noticed is not
  // fixed.
  if (test.windowsReported >= 0) {
    EXPECT_EQ(windows, test.windowsReported);
  }
  // Neither a partial big.dat nor the member after it may remain.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dest/big.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dest/after.txt"));
  EXPECT_FALSE(EngineBusy());
  EXPECT_FALSE(Engine.Member.ArchiveFile.IsOpen());
  EXPECT_FALSE(Engine.Member.OutputFile.IsOpen());
}

// A failed write ends the member with zrWriteError. The call still reports its end and returns 0
// members written.
const Order kMemberFailed{rpArchiveInfo, rpMemberStart, rpBytesWritten, zrWriteError,
                          rpArchiveDone};

INSTANTIATE_TEST_SUITE_P(
    Failures, OverlappedMember,
    testing::Values(
        FailureCase{"WriteFails", nullptr,
                    [] {
                      // The fifth write fails, so the four before it are the only windows
                      // reported.
                      return std::make_unique<plat::FailNth>(plat::Operation::Write, 5,
                                                             plat::kAccessDenied);
                    },
                    false, 0, zrWriteError, kMemberFailed, 4},
        FailureCase{"DiskFull", nullptr,
                    [] {
                      // As before, but on the 30th write, so 29 windows are reported.
                      return std::make_unique<plat::FailNth>(plat::Operation::Write, 30,
                                                             plat::kDiskFull);
                    },
                    false, 0, zrWriteError, kMemberFailed, 29},
        FailureCase{"WrongCrc",
                    [](ZipMember& member) { member.crc = *member.crc ^ 1; },
                    nullptr,
                    false,
                    0,
                    zrCrcMismatch,
                    {rpArchiveInfo, rpMemberStart, rpBytesWritten, zrCrcMismatch, rpArchiveDone},
                    static_cast<std::int32_t>((kContent.size() + kWindow - 1) / kWindow)},
        FailureCase{"DamagedHalfway",
                    [](ZipMember& member) { member.data = DamagedHalfway(); },
                    nullptr,
                    false,
                    zrBadData,
                    zrBadData,
                    {rpArchiveInfo, rpMemberStart, rpBytesWritten, rpFatal},
                    static_cast<std::int32_t>(kContent.size() / 2 / kWindow)},
        FailureCase{"Aborted",
                    nullptr,
                    nullptr,
                    true,
                    zrAborted,
                    zrAborted,
                    {rpArchiveInfo, rpMemberStart, rpBytesWritten, rpFatal},
                    -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The third pump throws. The exception passes out through ExtractWithCallbacks, and a second,
// plain call must then extract both members.
TEST_F(OverlappedMember, AnExceptionFromAMessageHandlerStopsTheDecodingThread) {
  const std::string archive = Write(nullptr);
  int pumps = 0;
  msg::Hooks hooks;
  hooks.pumpMessages = [&](std::intptr_t) {
    if (++pumps == 3) throw std::runtime_error("handler failed");
  };
  {
    const HookScope scope(hooks);
    EXPECT_THROW(ExtractWithCallbacks(archive.c_str(), dest().c_str(), "*.*", Record, nullptr),
                 std::runtime_error);
  }
  EXPECT_FALSE(EngineBusy());
  EXPECT_FALSE(Engine.Member.ArchiveFile.IsOpen());
  EXPECT_FALSE(Engine.Member.OutputFile.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dest/big.dat"));

  EXPECT_EQ(ExtractByName(archive.c_str(), dest().c_str(), "*.*"), 2);
  EXPECT_EQ(ReadAll(dir_ / "dest/big.dat"), kContent);
}

}  // namespace
