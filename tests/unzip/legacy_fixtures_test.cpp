// The shrunk and imploded members of archives made by other tools: the decoders must give
// their stored CRC-32, and the test encoders must agree with what those tools wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/DecoderHarness.h"
#include "tests/support/engine/ImplodeEncoder.h"
#include "tests/support/engine/ShrinkEncoder.h"
#include "tests/unzip/legacy_archive.h"
#include "unzip/Decoders.h"
#include "unzip/ResultCodes.h"

namespace {

using legacy_test::ArchiveMember;
using legacy_test::LegacyDir;
using legacy_test::ReadArchive;
using testing_support::DecoderRun;
using testing_support::DecoderSetup;
using testing_support::RunDecoder;

const char* const kArchives[] = {"SHRUNK.ZIP", "imploding-4Kdict-2trees.zip",
                                 "imploding-8Kdict-3trees.zip", "lorem-ipsum-implode.zip",
                                 "moby-imploded.zip"};

DecoderRun Decode(const ArchiveMember& member) {
  DecoderSetup setup;
  setup.uncompressedSize = member.uncompressedSize;
  setup.flags = member.flags;
  setup.after = member.after;
  return RunDecoder(member.method == 1 ? unzip::Unshrink : unzip::Explode, member.data, setup);
}

// Every shrunk or imploded member of the given archives.
std::vector<ArchiveMember> MembersOf(std::initializer_list<const char*> archives) {
  std::vector<ArchiveMember> members;
  for (const char* archive : archives) {
    for (ArchiveMember& member : ReadArchive(LegacyDir() / archive)) {
      if (member.method == 1 || member.method == 6) {
        member.name = std::string(archive) + ":" + member.name;
        members.push_back(std::move(member));
      }
    }
  }
  return members;
}

TEST(LegacyFixtures, EveryShrunkAndImplodedMemberDecodesToItsCrc) {
  int shrunk = 0, imploded = 0;
  for (const char* archive : kArchives) {
    for (const ArchiveMember& member : MembersOf({archive})) {
      SCOPED_TRACE(member.name);
      const DecoderRun run = Decode(member);
      EXPECT_EQ(run.result, unzip::zrOk);
      EXPECT_EQ(run.output.size(), static_cast<std::size_t>(member.uncompressedSize));
      EXPECT_EQ(run.crc, member.crc);
      EXPECT_EQ(testing_support::ReferenceCrc32(run.output), member.crc);
      (member.method == 1 ? shrunk : imploded) += 1;
    }
  }
  // The archives' own directory says how many there are; a reader that lost some would hide
  // members from this test.
  EXPECT_EQ(shrunk, 3);
  EXPECT_EQ(imploded, 137);
}

// Shrinking is deterministic for data that never fills the table: the encoder must give the
// very bytes the other tool wrote.
TEST(LegacyFixtures, ShrinkEncoderReproducesShrunkMembers) {
  for (const ArchiveMember& member : MembersOf({"SHRUNK.ZIP", "moby-imploded.zip"})) {
    if (member.method != 1) continue;
    SCOPED_TRACE(member.name);
    const DecoderRun run = Decode(member);
    ASSERT_EQ(run.result, unzip::zrOk);
    EXPECT_EQ(testing_support::Shrink(run.output), member.data);
  }
}

// The stored trees at the start of an imploded member, and how many bytes they take.
testing_support::ImplodeTrees ParseTrees(const ArchiveMember& member, std::size_t& used) {
  testing_support::ImplodeTrees trees;
  used = 0;
  auto parse = [&](std::vector<std::uint8_t>& lengths, std::size_t count) {
    const std::size_t runs = member.data.at(used++) + 1u;
    for (std::size_t i = 0; i < runs; ++i) {
      const std::uint8_t packed = member.data.at(used++);
      lengths.insert(lengths.end(), (packed >> 4) + 1u,
                     static_cast<std::uint8_t>((packed & 15) + 1));
    }
    ASSERT_EQ(lengths.size(), count);
  };
  if (member.flags & testing_support::kImplodeLiteralTree) parse(trees.literal, 256);
  parse(trees.length, 64);
  parse(trees.distance, 64);
  return trees;
}

// The encoder writes the trees that the other tool stored byte for byte, and with those trees
// (real Shannon-Fano codes, several table levels deep) it encodes the members' contents in all
// four variants so that the decoder gives them back.
TEST(LegacyFixtures, ImplodeEncoderAgreesWithImplodedMembers) {
  for (const ArchiveMember& member :
       MembersOf({"imploding-4Kdict-2trees.zip", "imploding-8Kdict-3trees.zip"})) {
    SCOPED_TRACE(member.name);
    std::size_t treeBytes = 0;
    testing_support::ImplodeTrees trees = ParseTrees(member, treeBytes);
    const std::vector<std::uint8_t> stored(member.data.begin(), member.data.begin() + treeBytes);
    const std::vector<std::uint8_t> written =
        testing_support::ImplodeWriter(member.flags, trees).Finish();
    EXPECT_EQ(written, stored);

    const DecoderRun original = Decode(member);
    ASSERT_EQ(original.result, unzip::zrOk);
    if (trees.literal.empty()) {
      // A literal tree for the variants that need one: the byte frequencies of the content.
      std::vector<std::uint32_t> counts(256);
      for (std::uint8_t byte : original.output) ++counts[byte];
      trees.literal = testing_support::CodeLengthsFor(counts);
    }
    for (std::uint16_t flags : {0, 2, 4, 6}) {
      SCOPED_TRACE(flags);
      DecoderSetup setup;
      setup.flags = flags;
      setup.uncompressedSize = member.uncompressedSize;
      setup.after = member.after;  // the look-ahead past the last code finds the directory
      const DecoderRun run = RunDecoder(
          unzip::Explode, testing_support::Implode(original.output, flags, &trees), setup);
      EXPECT_EQ(run.result, unzip::zrOk);
      EXPECT_EQ(run.output, original.output);
    }
  }
}

}  // namespace
