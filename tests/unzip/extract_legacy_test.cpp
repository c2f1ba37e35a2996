// Archives made by other archivers, with shrunk and imploded members: every member extracts
// with its stored CRC-32 confirmed, so the files written are byte-exact.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/unzip/extract_support.h"

namespace {

using extract_support::EventOrder;
using extract_support::Events;
using extract_support::Order;
using extract_support::Record;
using testing_support::FixturesDir;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;
using namespace unzip;

struct LegacyCase {
  const char* archive;
  std::int32_t extracted;
  std::uintmax_t bytes;  // uncompressed bytes of the members, as the archive lists them
};

class LegacyArchives : public testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyArchives, ExtractEveryMemberWithItsCrcConfirmed) {
  const LegacyCase& test = GetParam();
  const TempDir dir;
  const std::string archive = (FixturesDir() / "legacy" / test.archive).string();
  Events().clear();

  EXPECT_EQ(
      ExtractWithCallbacks(archive.c_str(), dir.path().string().c_str(), "*.*", Record, nullptr),
      test.extracted);

  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  EXPECT_EQ(bytes, test.bytes);
  EXPECT_EQ(Events().back().code, rpArchiveDone);
  EXPECT_EQ(Events().back().size, static_cast<std::int32_t>(test.bytes));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyArchives,
                         testing::Values(LegacyCase{"SHRUNK.ZIP", 2, 157},
                                         LegacyCase{"imploding-4Kdict-2trees.zip", 1, 818},
                                         LegacyCase{"imploding-8Kdict-3trees.zip", 1, 11560},
                                         LegacyCase{"lorem-ipsum-implode.zip", 1, 144060},
                                         LegacyCase{"moby-imploded.zip", 135, 1215005}),
                         [](const auto& info) {
                           std::string name = info.param.archive;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(LegacyArchiveFailures, MethodSevenIsReportedAsUnsupported) {
  const TempDir dir;
  const std::string archive = (FixturesDir() / "legacy" / "moby.zip").string();
  Events().clear();
  EXPECT_EQ(
      ExtractWithCallbacks(archive.c_str(), dir.path().string().c_str(), "*.*", Record, nullptr),
      0);
  EXPECT_EQ(EventOrder(),
            (Order{rpArchiveInfo, rpMemberStart, zrUnsupportedMethod, rpArchiveDone}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Without sizes in its local header a shrunk member would have no bit budget to stop on; the
// central directory, which always holds them, gives them.
TEST(LegacyArchiveFailures, ShrunkMemberWhoseSizesFollowItTakesThemFromTheDirectory) {
  const TempDir dir;
  std::vector<std::uint8_t> bytes = ReadAll(FixturesDir() / "legacy" / "SHRUNK.ZIP");
  ASSERT_GT(bytes.size(), 30u);
  WriteAll(dir / "plain.zip", bytes);
  bytes[6] |= 0x08;  // the first local header's flags: sizes and CRC follow the data
  for (int field = 14; field < 26; ++field) bytes[field] = 0;
  WriteAll(dir / "shrunk.zip", bytes);
  std::string expected = (dir / "expected.xml").string();
  std::string output = (dir / "TEST1.XML").string();
  ASSERT_EQ(ExtractMember((dir / "plain.zip").string().c_str(), expected.data(), 0, 0, 0), zrOk);
  EXPECT_EQ(ExtractMember((dir / "shrunk.zip").string().c_str(), output.data(), 0, 0, 0), zrOk);
  EXPECT_EQ(ReadAll(dir / "TEST1.XML"), ReadAll(dir / "expected.xml"));
}

}  // namespace
