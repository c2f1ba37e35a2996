// Extraction while window messages are dispatched: nested calls from a message handler, an
// exception thrown through a running extraction, the busy flag, and aborts asked for by the
// Escape key or by the progress receiver.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/unzip/extract_support.h"
#include "unzip/EngineState.h"

namespace {

using extract_support::Archive;
using extract_support::Bytes;
using extract_support::DeflatedMember;
using extract_support::Event;
using extract_support::EventOrder;
using extract_support::Events;
using extract_support::HookScope;
using extract_support::Listing;
using extract_support::Order;
using extract_support::RandomBytes;
using extract_support::Record;
using extract_support::WindowsForm;
using extract_support::WriteArchive;
using testing_support::ReadAll;
using testing_support::StoredMember;
using testing_support::TempDir;
using testing_support::ZipMember;
using namespace unzip;

// 200,000 bytes span several 32,768-byte writes. In the abort test, 32,768 written out of 200,000
// is 16 percent, truncated.
const std::vector<std::uint8_t> kLarge = RandomBytes(200000);

// TearDown clears the registered report callback and overwrite query, so one test's registration
// does not reach the next.
class ReentryTest : public testing::Test {
 protected:
  void SetUp() override {
    Events().clear();
    archive_ = WriteArchive(
        dir_.path(), Archive({StoredMember("1.txt", "one"), DeflatedMember("2.dat", kLarge)}));
  }
  void TearDown() override {
    SetReportCallback(nullptr);
    SetOverwriteQuery(nullptr);
  }
  std::string dest() const { return (dir_ / "dest").string(); }
  std::string other() const { return (dir_ / "other").string(); }

  TempDir dir_;
  std::string archive_;
};

// Has no role beyond its address: comparing the registered query with it shows that nested calls
// left the registration alone.
bool NoQuestions(TReportRecord*) {
  return true;
}

TEST_F(ReentryTest, NestedCallIsRefusedAndTheRunningCallKeepsItsCallbacksAndRecord) {
  int pumps = 0;
  std::int32_t nestedBusy = 1;
  std::int32_t nestedNoMatch = 1;
  std::int32_t nestedMember = 1;
  std::size_t nestedFrom = 0;
  std::size_t nestedTo = 0;
  bool keptCallbacks = false;
  std::string recordName;
  msg::Hooks hooks;
  hooks.pumpMessages = [&](std::intptr_t) {
    // Nested calls start on the 20th pump, while the outer call is inside 2.dat.
    if (++pumps != 20) return;  // inside the deflated member, after some of its flushes
    // The record is copied so its size and status can be compared after the nested calls.
    const TReportRecord before = Engine.Report.ReportRecord;
    nestedFrom = Events().size();
    nestedBusy = ExtractByName(archive_.c_str(), other().c_str(), "*.*");
    // A pattern that matches nothing is expected to return 0 here, not zrBusy.
    nestedNoMatch = ExtractByName(archive_.c_str(), other().c_str(), "none");
    std::string member = other() + "/1.txt";
    nestedMember = ExtractMember(archive_.c_str(), member.data(), 0, 0, 0);
    nestedTo = Events().size();
    keptCallbacks =
        Engine.Report.ReportCallback == Record && Engine.Settings.OverwriteQuery == NoQuestions;
    recordName = Engine.Report.ReportRecord.Name;
    EXPECT_EQ(Engine.Report.ReportRecord.Size, before.Size);
    EXPECT_EQ(Engine.Report.ReportRecord.Status, before.Status);
  };
  const HookScope scope(hooks);
  SetReportCallback(Record);
  SetOverwriteQuery(NoQuestions);

  EXPECT_EQ(ExtractByName(archive_.c_str(), dest().c_str(), "*.*"), 2);

  EXPECT_EQ(nestedBusy, zrBusy);
  EXPECT_EQ(nestedNoMatch, 0);
  EXPECT_EQ(nestedMember, zrBusy);
  EXPECT_TRUE(keptCallbacks);
  EXPECT_EQ(recordName, WindowsForm(dest()) + "\\2.dat");
  ASSERT_LT(nestedFrom, nestedTo);
  // The nested calls' events lie between nestedFrom and nestedTo. Counting back two from the
  // range's end reaches the refused whole call's last event.
  EXPECT_EQ(Events()[nestedTo - 1 - 2].code, rpFatal) << "the refused nested call's last event";

  // Removing the nested range leaves only the outer call's events, for the order check.
  std::vector<Event> outer(Events().begin(), Events().begin() + nestedFrom);
  outer.insert(outer.end(), Events().begin() + nestedTo, Events().end());
  Events() = outer;
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone,
                                 rpMemberStart, rpBytesWritten, rpMemberDone, rpArchiveDone}));
  std::int32_t written = 0;
  // Events whose size is 200,000 belong to 2.dat. Their counts must add up to the whole file.
  for (const Event& event : Events()) {
    if (event.status == rpBytesWritten && event.size == 200000) written += event.code;
  }
  EXPECT_EQ(written, 200000);
  EXPECT_EQ(ReadAll(dir_ / "dest/2.dat"), kLarge);
  // No refused nested call created even the other destination.
  EXPECT_FALSE(std::filesystem::exists(other()));
  // Once the outer call returns, both registrations are expected to be null.
  EXPECT_EQ(Engine.Report.ReportCallback, nullptr);
  EXPECT_EQ(Engine.Settings.OverwriteQuery, nullptr);
}

// A report callback that starts a whole extraction of its own between two members: the nested
// call runs, and the running call goes on with its own callback, query and record.
TEST_F(ReentryTest, CallFromTheReportCallbackBetweenMembersLeavesTheRunningCallIntact) {
  // Static, because a lambda that captured nothing is needed to convert to the TReportCallback
  // function pointer.
  static std::string nestedArchive;
  static std::string nestedDest;
  static std::int32_t nested = 1;
  nestedArchive = archive_;
  nestedDest = other();
  nested = 1;
  const TReportCallback report = [](std::int32_t code, TReportRecord* record) {
    Record(code, record);
    // Setting nested to 0 before the call keeps any rpMemberDone reported during the nested call
    // from starting yet another one. The result, 1 member, is stored back into nested.
    if (code == rpMemberDone && nested == 1) {
      nested = 0;
      nested = ExtractWithCallbacks(nestedArchive.c_str(), nestedDest.c_str(), "1.txt", nullptr,
                                    nullptr);
    }
  };

  EXPECT_EQ(ExtractWithCallbacks(archive_.c_str(), dest().c_str(), "*.*", report, NoQuestions), 2);

  EXPECT_EQ(nested, 1);
  EXPECT_EQ(ReadAll(dir_ / "other/1.txt"), Bytes("one"));
  EXPECT_EQ(ReadAll(dir_ / "dest/2.dat"), kLarge);
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone,
                                 rpMemberStart, rpBytesWritten, rpMemberDone, rpArchiveDone}));
  // The second member start still names the outer call's destination, not the nested one.
  EXPECT_EQ(Events()[4].name, WindowsForm(dest()) + "\\2.dat");
  EXPECT_EQ(Engine.Report.ReportCallback, nullptr);
  EXPECT_EQ(Engine.Settings.OverwriteQuery, nullptr);
}

// A report callback may change the registered callback, itself included, at any event: the
// running call goes on reporting to the callback it started with.
TEST_F(ReentryTest, ACallbackThatUnregistersItselfKeepsReceivingTheCallsEvents) {
  static int seen = 0;
  seen = 0;
  const TReportCallback report = [](std::int32_t code, TReportRecord* record) {
    Record(code, record);
    ++seen;
    // Unregistering at every event: seen must still equal the number of events recorded.
    SetReportCallback(nullptr);
  };
  EXPECT_EQ(ExtractWithCallbacks(archive_.c_str(), dest().c_str(), "*.*", report, nullptr), 2);
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone,
                                 rpMemberStart, rpBytesWritten, rpMemberDone, rpArchiveDone}));
  EXPECT_EQ(seen, static_cast<int>(Events().size()));
  EXPECT_EQ(Engine.Report.ReportCallback, nullptr);
}

// A nested call refused as busy leaves an existing read-only file at its output path as it was:
// the refusal comes before anything is done to that file.
TEST_F(ReentryTest, ARefusedNestedCallLeavesAnExistingReadOnlyFileAlone) {
  std::filesystem::create_directories(other());
  testing_support::WriteAll(dir_ / "other/1.txt", std::string_view("old"));
  // A read-only file at the nested call's output path: if the refusal came late, the file could be
  // changed or replaced.
  std::filesystem::permissions(dir_ / "other/1.txt", std::filesystem::perms::owner_read);
  int pumps = 0;
  std::int32_t nested = 1;
  msg::Hooks hooks;
  hooks.pumpMessages = [&](std::intptr_t) {
    if (++pumps == 20) nested = ExtractByName(archive_.c_str(), other().c_str(), "1.txt");
  };
  const HookScope scope(hooks);

  EXPECT_EQ(ExtractByName(archive_.c_str(), dest().c_str(), "*.*"), 2);

  EXPECT_EQ(nested, zrBusy);
  EXPECT_EQ(ReadAll(dir_ / "other/1.txt"), Bytes("old"));
  std::uint32_t attributes = 0;
  ASSERT_EQ(plat::GetAttributes(other() + "/1.txt", attributes), plat::kOk);
  EXPECT_NE(attributes & plat::kAttrReadOnly, 0u);
}

// Where an exception leaves the running extraction.
struct ThrowCase {
  const char* name;
  bool fromPump;  // else from the report callback
};

// Takes the archive, destination and TearDown of ReentryTest, with a ThrowCase as its parameter.
class ThrownThrough : public ReentryTest, public testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrownThrough, ReleasesEverythingAndLeavesNoPartialFile) {
  int pumps = 0;
  msg::Hooks hooks;
  hooks.pumpMessages = [&](std::intptr_t) {
    if (GetParam().fromPump && ++pumps == 20) throw std::runtime_error("handler failed");
  };
  const HookScope scope(hooks);
  static int flushes = 0;
  flushes = 0;
  // The report-callback case throws on the second bytes event of 2.dat, partway through its
  // writes.
  const TReportCallback report =
      GetParam().fromPump ? Record : [](std::int32_t, TReportRecord* record) {
        if (record->Status == rpBytesWritten && record->Size == 200000 && ++flushes == 2) {
          throw std::runtime_error("callback failed");
        }
      };
  // The working directory must be the same after the exception as before the call.
  const std::filesystem::path before = std::filesystem::current_path();

  EXPECT_THROW(ExtractWithCallbacks(archive_.c_str(), dest().c_str(), "*.*", report, nullptr),
               std::runtime_error);

  EXPECT_FALSE(EngineBusy());
  EXPECT_EQ(Engine.Output.OutputWindow, nullptr);
  EXPECT_FALSE(Engine.Member.ArchiveFile.IsOpen());
  EXPECT_FALSE(Engine.Member.OutputFile.IsOpen());
  EXPECT_EQ(Engine.Report.ReportCallback, nullptr);
  EXPECT_EQ(std::filesystem::current_path(), before);
  // Only the finished 1.txt remains, and the partial 2.dat is gone.
  EXPECT_EQ(Listing(dir_ / "dest"), std::vector<std::string>{"1.txt"});

  // Without the throwing hooks, a fresh call must succeed on the same engine.
  msg::ResetHooks();
  EXPECT_EQ(ExtractByName(archive_.c_str(), dest().c_str(), "*.*"), 2);
  EXPECT_EQ(ReadAll(dir_ / "dest/2.dat"), kLarge);
}

INSTANTIATE_TEST_SUITE_P(Points, ThrownThrough,
                         testing::Values(ThrowCase{"FromMessageHandler", true},
                                         ThrowCase{"FromReportCallback", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReentryTest, BusyFlagRefusesHoweverLongAgoTheRunningCallPumped) {
  msg::Hooks hooks;
  // The tick count is 600,000 past the last pump, so however long the running call has been
  // silent, the flag alone decides.
  hooks.tickCount = [] { return 1000u + 600000u; };
  const HookScope scope(hooks);
  Engine.Calls.EngineBusy = true;
  Engine.Progress.LastPumpTick = 1000;
  std::string output = (dir_ / "out.txt").string();
  const std::int32_t direct = ExtractMember(archive_.c_str(), output.data(), 0, 0, 0);
  const std::int32_t byName =
      ExtractWithCallbacks(archive_.c_str(), dest().c_str(), "*.*", Record, nullptr);
  // Cleared before the expectations, so the forced busy state cannot reach later tests.
  Engine.Calls.EngineBusy = false;

  EXPECT_EQ(direct, zrBusy);
  EXPECT_EQ(byName, zrBusy);
  // ExtractWithCallbacks still reports the archive and a member start before its fatal event,
  // whose status is zrBusy.
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, rpFatal}));
  EXPECT_EQ(Events().back().status, zrBusy);
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_FALSE(std::filesystem::exists(dest()));
}

// Aborts during a stored member of several window-sized blocks.
struct AbortCase {
  const char* name;
  bool escapeHeld;
  std::int16_t receiverStores;  // what the progress receiver writes back; 0 leaves the value
  // With 0 there is no receiver window, and the abort key is passed where the command would go.
  std::intptr_t window;
  std::int32_t expected;
};

class Aborts : public testing::TestWithParam<AbortCase> {};

TEST_P(Aborts, StopTheMemberAndDeleteItsFile) {
  const AbortCase& test = GetParam();
  const TempDir dir;
  ZipMember member = StoredMember("big.dat", "");
  member.data = kLarge;
  const std::string archive = WriteArchive(dir.path(), Archive({member}));
  std::vector<std::int16_t> sent;
  msg::Hooks hooks;
  hooks.keyDown = [&](int key) { return test.escapeHeld && key == msg::kVkEscape; };
  // Each value sent is recorded. A receiver that stores -1 asks for an abort.
  hooks.sendCommand = [&](std::intptr_t window, std::int32_t command, std::int16_t* value) {
    EXPECT_EQ(window, test.window);
    EXPECT_EQ(command, 77);
    sent.push_back(*value);
    if (test.receiverStores != 0) *value = test.receiverStores;
  };
  const HookScope scope(hooks);

  std::string output = (dir / "big.dat").string();
  EXPECT_EQ(ExtractMember(archive.c_str(), output.data(), 0, test.window,
                          test.window != 0 ? 77 : kAbortKey),
            test.expected);
  // The output file exists only when the extraction succeeded: an abort deletes it.
  EXPECT_EQ(std::filesystem::exists(dir / "big.dat"), test.expected == zrOk);
  if (test.window != 0 && test.expected == zrOk) {
    // Percentages of the 200,000 bytes written so far, truncated (65,536 gives 32), after which
    // 100 is sent once more.
    EXPECT_EQ(sent, (std::vector<std::int16_t>{16, 32, 49, 65, 81, 98, 100, 100}));
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, Aborts,
                         testing::Values(AbortCase{"EscapeHeld", true, 0, 0, zrAborted},
                                         AbortCase{"EscapeNotHeld", false, 0, 0, zrOk},
                                         AbortCase{"ReceiverStoresMinusOne", false, -1, 5,
                                                   zrAborted},
                                         AbortCase{"ReceiverLeavesTheValue", false, 0, 5, zrOk}),
                         [](const auto& info) { return std::string(info.param.name); });

// Through ExtractWithCallbacks, Escape ends the whole call with an rpFatal event whose status is
// zrAborted, and no file is left.
TEST(ExtractByNameAbort, EscapeEndsTheCallAsFatal) {
  const TempDir dir;
  ZipMember member = StoredMember("big.dat", "");
  member.data = kLarge;
  const std::string archive = WriteArchive(dir.path(), Archive({member}));
  msg::Hooks hooks;
  hooks.keyDown = [](int key) { return key == msg::kVkEscape; };
  const HookScope scope(hooks);
  Events().clear();
  EXPECT_EQ(ExtractWithCallbacks(archive.c_str(), (dir / "dest").string().c_str(), "*.*", Record,
                                 nullptr),
            zrAborted);
  EXPECT_EQ(Events().back().code, rpFatal);
  EXPECT_EQ(Events().back().status, zrAborted);
  EXPECT_FALSE(std::filesystem::exists(dir / "dest/big.dat"));
}

}  // namespace
