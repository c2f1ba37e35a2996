// Extraction of one member by its local-header offset: the outcome for regular and damaged
// members, the file left at the output path (the member's, or the one that stood there), the
// folder walk, the file time, path limits and the tokenizer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/unzip/extract_support.h"
#include "unzip/EngineState.h"

namespace {

using extract_support::AppendLe32;
using extract_support::Archive;
using extract_support::Bytes;
using extract_support::Crc32;
using extract_support::Deflate;
using extract_support::DeflatedMember;
using extract_support::Listing;
using extract_support::SampleText;
using extract_support::WriteArchive;
using testing_support::ReadAll;
using testing_support::StoredMember;
using testing_support::TempDir;
using testing_support::WriteAll;
using testing_support::ZipArchivePlan;
using testing_support::ZipLayout;
using testing_support::ZipMember;

const std::string kOldContent = "an older and longer file that stood at the output path before";

// What a member leaves at its output path: its own content, or what stood there before
// (kOldContent, or nothing when the path was free).
enum class Outcome { Written, Kept };

// One row of the member table; member builds a fresh ZipMember on each call, and captureless
// lambdas in the table convert to this plain function pointer.
struct MemberCase {
  const char* name;
  ZipMember (*member)();
  // The result code ExtractMember must return for this member; it is compared for both the free
  // and the occupied output path.
  std::int32_t expected;
  Outcome outcome;
  // Read only when outcome is Written; for Kept rows the left file is compared with kOldContent
  // instead.
  std::vector<std::uint8_t> content = {};  // for Written
  // Changes the archive after writing; may move the header offset that is passed.
  void (*edit)(std::vector<std::uint8_t>& archive, std::int32_t& headerOffset) = nullptr;
};

// Defined before kMemberCases because several rows copy it into content; within one file, statics
// are initialized in order of definition, so moving it below the table would copy an empty vector.
const std::vector<std::uint8_t> kText = SampleText(70000);

// A member as a streaming writer stores it: sizes and CRC in a data descriptor after the data.
ZipMember WithDescriptor(ZipMember member, ZipMember::Descriptor descriptor) {
  // The descriptor kind is the only change; the member's sizes and CRC are left as they were for
  // the writer to place.
  member.descriptor = descriptor;
  return member;
}

ZipMember StoredText() {
  ZipMember member = StoredMember("f.dat", "");
  member.data = kText;
  return member;
}

ZipMember WithMethod(std::uint16_t method, std::uint16_t flags = 0) {
  ZipMember member = StoredMember("f.dat", "payload");
  member.method = method;
  member.flags = flags;
  return member;
}

// Every row runs twice through ResultAndWhatIsLeftAtTheOutputPath, once with kOldContent at
// out.dat and once with the path free, so each outcome also covers both starting states.
const MemberCase kMemberCases[] = {
    {"Stored", [] { return StoredMember("f.dat", "stored bytes"); }, unzip::zrOk, Outcome::Written,
     Bytes("stored bytes")},
    {"StoredEmpty", [] { return StoredMember("f.dat", ""); }, unzip::zrOk, Outcome::Written, {}},
    {"StoredLargerThanWindow",
     [] {
       ZipMember member = StoredMember("f.dat", "");
       member.data = kText;
       return member;
     },
     unzip::zrOk, Outcome::Written, kText},
    {"Deflated", [] { return DeflatedMember("f.dat", kText); }, unzip::zrOk, Outcome::Written,
     kText},
    {"DeflatedWithDescriptor",
     [] { return WithDescriptor(DeflatedMember("f.dat", kText), ZipMember::Descriptor::Plain); },
     unzip::zrOk, Outcome::Written, kText},
    {"DeflatedWithSignedDescriptor",
     [] { return WithDescriptor(DeflatedMember("f.dat", kText), ZipMember::Descriptor::Signed); },
     unzip::zrOk, Outcome::Written, kText},
    {"StoredWithDescriptor",
     [] { return WithDescriptor(StoredText(), ZipMember::Descriptor::Plain); }, unzip::zrOk,
     Outcome::Written, kText},
    {"StoredWithSignedDescriptor",
     [] { return WithDescriptor(StoredText(), ZipMember::Descriptor::Signed); }, unzip::zrOk,
     Outcome::Written, kText},
    {"DeflatedLongerThanItsSize",
     [] {
       ZipMember member = DeflatedMember("f.dat", kText);
       // One byte short of the 70000 inflated bytes, so the stream yields more than the header
       // allows and the member fails with zrBadData rather than being cut.
       member.size = static_cast<std::uint32_t>(kText.size() - 1);
       return member;
     },
     unzip::zrBadData, Outcome::Kept},
    {"StoredLongerThanItsSize",
     [] {
       ZipMember member = StoredText();
       // The header claims 1000 bytes while 70000 follow; the mismatch is reported as zrBadData
       // and nothing is written.
       member.size = 1000;
       return member;
     },
     unzip::zrBadData, Outcome::Kept},
    {"WrongCrc",
     [] {
       ZipMember member = DeflatedMember("f.dat", kText);
       // Flipping the lowest bit makes the CRC differ from the real one while the data still
       // decodes, so only the check at the end can catch it.
       member.crc = Crc32(kText) ^ 1u;
       return member;
     },
     unzip::zrCrcMismatch, Outcome::Kept},
    {"CorruptDeflateStream",
     [] {
       ZipMember member = StoredMember("f.dat", "");
       member.method = 8;
       member.data = {0xFF, 0xFF, 0xFF, 0xFF};  // block type 3 does not exist
       return member;
     },
     unzip::zrBadData, Outcome::Kept},
    {"Method7", [] { return WithMethod(7); }, unzip::zrUnsupportedMethod, Outcome::Kept},
    {"Method12", [] { return WithMethod(12); }, unzip::zrUnsupportedMethod, Outcome::Kept},
    {"Method14", [] { return WithMethod(14); }, unzip::zrUnsupportedMethod, Outcome::Kept},
    {"Method32", [] { return WithMethod(32); }, unzip::zrUnsupportedMethod, Outcome::Kept},
    {"Method38", [] { return WithMethod(38); }, unzip::zrUnsupportedMethod, Outcome::Kept},
    {"EncryptedStored", [] { return WithMethod(0, 0x0001); }, unzip::zrEncrypted, Outcome::Kept},
    {"EncryptedWithUnsupportedMethod", [] { return WithMethod(99, 0x0001); },
     unzip::zrUnsupportedMethod, Outcome::Kept},
    {"DamagedLocalSignature",
     [] { return StoredMember("f.dat", "x"); },
     unzip::zrBadData,
     Outcome::Kept,
     {},
     [](std::vector<std::uint8_t>& archive, std::int32_t& offset) { archive[offset + 2] = 0x07; }},
    {"OffsetBeyondTheEnd",
     [] { return StoredMember("f.dat", "x"); },
     unzip::zrBadData,
     Outcome::Kept,
     {},
     [](std::vector<std::uint8_t>&, std::int32_t& offset) { offset = 1000000; }},
    {"NegativeOffset",
     [] { return StoredMember("f.dat", "x"); },
     unzip::zrReadError,
     Outcome::Kept,
     {},
     [](std::vector<std::uint8_t>&, std::int32_t& offset) { offset = -5; }},
    {"StoredDataCutShort",
     [] {
       ZipMember member = StoredMember("f.dat", "");
       member.data = kText;
       return member;
     },
     unzip::zrReadError,
     Outcome::Kept,
     {},
     [](std::vector<std::uint8_t>& archive, std::int32_t& offset) {
       // Cuts the file inside the data: 30 + 5 covers the fixed local header and the name f.dat,
       // and 40000 is well under the 70000 bytes of kText, so reading stops short with
       // zrReadError.
       archive.resize(static_cast<std::size_t>(offset) + 30 + 5 + 40000);
     }},
    {"DescriptorWithoutADirectoryEntry",
     [] { return WithDescriptor(DeflatedMember("f.dat", kText), ZipMember::Descriptor::Plain); },
     unzip::zrBadData,
     Outcome::Kept,
     {},
     [](std::vector<std::uint8_t>& archive, std::int32_t&) {
       // The end record's directory offset moved onto the end record itself: no entries.
       const std::size_t end = archive.size() - 22;
       // Writes end little-endian a byte at a time; for end 0x11234 the four bytes become 34 12 01
       // 00.
       for (int i = 0; i < 4; ++i) {
         archive[end + 16 + i] = static_cast<std::uint8_t>(end >> (8 * i));
       }
     }},
};

// What every way out of ExtractMember gives back.
void ExpectEngineReleased() {
  // The engine is shared global state, so each way out of ExtractMember must leave it idle, its
  // window gone and both files closed, or the next call starts from leftovers.
  EXPECT_FALSE(unzip::EngineBusy());
  EXPECT_EQ(unzip::Engine.Output.OutputWindow, nullptr);
  EXPECT_FALSE(unzip::Engine.Member.ArchiveFile.IsOpen());
  EXPECT_FALSE(unzip::Engine.Member.OutputFile.IsOpen());
}

class ExtractMemberCases : public testing::TestWithParam<MemberCase> {};

// What is left at an output path that held kOldContent, or nothing, after a member: the member
// itself or exactly what stood there, with nothing beside it.
void ExpectLeftAtOutputPath(const std::filesystem::path& folder, const char* archiveName,
                            bool pathWasFree, Outcome outcome,
                            const std::vector<std::uint8_t>& content) {
  std::vector<std::string> expected = {archiveName};
  // A Kept member at a free path must leave no file at all, so out.dat is expected only when
  // written or when kOldContent stood there.
  if (outcome == Outcome::Written || !pathWasFree) {
    EXPECT_EQ(ReadAll(folder / "out.dat"),
              outcome == Outcome::Written ? content : Bytes(kOldContent));
    expected.push_back("out.dat");
  }
  std::sort(expected.begin(), expected.end());
  // The archive is always present; any extra name, such as a temporary file, fails this compare.
  EXPECT_EQ(Listing(folder), expected) << "nothing of the member is left beside it";
}

TEST_P(ExtractMemberCases, ResultAndWhatIsLeftAtTheOutputPath) {
  const MemberCase& test = GetParam();
  // Each row runs in a fresh TempDir per pass, so the two passes cannot see each other's files.
  for (const bool pathWasFree : {false, true}) {
    SCOPED_TRACE(pathWasFree ? "a free output path" : "a file at the output path");
    const TempDir dir;
    ZipLayout layout;
    std::vector<std::uint8_t> archive =
        testing_support::WriteZip(Archive({test.member()}), &layout);
    // ExtractMember takes a signed offset; the cast also lets the edit hooks set negative or
    // far-off values.
    std::int32_t offset = static_cast<std::int32_t>(layout.localHeaderOffsets[0]);
    // Edits run after layout is taken, so they can damage bytes or move the offset that is passed.
    if (test.edit != nullptr) test.edit(archive, offset);
    WriteAll(dir / "a.zip", archive);
    if (!pathWasFree) WriteAll(dir / "out.dat", kOldContent);

    std::string output = (dir / "out.dat").string();
    // output.data() hands over a writable buffer, since ExtractMember may rewrite the path in
    // place, as the FolderWalk check on separators shows.
    EXPECT_EQ(unzip::ExtractMember((dir / "a.zip").string().c_str(), output.data(), offset, 0, 0),
              test.expected);

    ExpectLeftAtOutputPath(dir.path(), "a.zip", pathWasFree, test.outcome, test.content);
    ExpectEngineReleased();
  }
}

INSTANTIATE_TEST_SUITE_P(Members, ExtractMemberCases, testing::ValuesIn(kMemberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractMember, SupportedMethodsAreStoredShrunkImplodedDeflatedAndDeflate64) {
  // The whole mask is compared, so adding or dropping any method changes this one expectation.
  EXPECT_EQ(unzip::SupportedMethods(), 0x343u);
}

TEST(ExtractMember, MissingArchiveCannotBeOpened) {
  const TempDir dir;
  std::string output = (dir / "out.dat").string();
  EXPECT_EQ(unzip::ExtractMember((dir / "none.zip").string().c_str(), output.data(), 0, 0, 0),
            unzip::zrCannotOpenArchive);
  // Failing to open the archive must not create or touch the output path.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
}

// File operations that fail around the decoding: seeking to the member's data is raised; the
// others fail the member or, a file time the file system refuses, are let be. The n-th operation
// of its kind counts from the archive's opening: Seek 1 the local header, 2 the data; Close 1
// the finished file; MoveReplacing 1 the finished file put in place.
struct FaultCase {
  const char* name;
  plat::Operation operation;
  int nth;
  bool raised;
  std::int32_t expected;  // when not raised
  Outcome outcome;
};

const FaultCase kFaultCases[] = {
    {"SeekToTheHeader", plat::Operation::Seek, 1, false, unzip::zrReadError, Outcome::Kept},
    {"SeekToTheData", plat::Operation::Seek, 2, true, 0, Outcome::Kept},
    {"CloseTheFinishedFile", plat::Operation::Close, 1, false, unzip::zrWriteError, Outcome::Kept},
    {"PutTheFinishedFileInPlace", plat::Operation::MoveReplacing, 1, false, unzip::zrWriteError,
     Outcome::Kept},
    {"SetTime", plat::Operation::SetTime, 1, false, unzip::zrOk, Outcome::Written},
};

class FileOperationFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(FileOperationFaults, FailTheMemberOrAreRaised) {
  const FaultCase& test = GetParam();
  for (const bool pathWasFree : {false, true}) {
    // A member written at a free output path is not moved.
    if (pathWasFree && test.operation == plat::Operation::MoveReplacing) continue;
    SCOPED_TRACE(pathWasFree ? "a free output path" : "a file at the output path");
    const TempDir dir;
    // A single member sits at offset 0, which is why the calls below pass 0 as the header offset.
    const std::string archive = WriteArchive(dir.path(), Archive({WithMethod(0)}));
    if (!pathWasFree) WriteAll(dir / "out.dat", kOldContent);
    std::string output = (dir / "out.dat").string();

    // Fails the nth operation of the given kind with code 1117, which a raised error must carry
    // back.
    plat::FailNth fail(test.operation, test.nth, 1117);
    // The previous hook is kept and put back right after the call, before any expectation, so
    // later tests run without injected faults.
    plat::FaultHook* const previous = plat::SetFaultHook(&fail);
    // Only read when nothing was raised; a raised case returns no result.
    std::int32_t result = 1;
    bool raised = false;
    try {
      result = unzip::ExtractMember(archive.c_str(), output.data(), 0, 0, 0);
    } catch (const plat::EInOutError& error) {
      raised = true;
      EXPECT_EQ(error.Code(), 1117u);
    }
    plat::SetFaultHook(previous);

    // Guards against a fault that never fires: if the counted operation is not reached, the case
    // would pass without testing anything.
    EXPECT_GE(fail.Seen(), test.nth) << "the operation counted is reached";
    EXPECT_EQ(raised, test.raised);
    if (!test.raised) {
      EXPECT_EQ(result, test.expected);
    }
    // Written cases must hold payload, the data of WithMethod's member.
    ExpectLeftAtOutputPath(dir.path(), "test.zip", pathWasFree, test.outcome, Bytes("payload"));
    ExpectEngineReleased();
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, FileOperationFaults, testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Output paths relative to the work folder ("@" stands for its absolute path), the folders that
// exist beforehand, and what the walk leaves.
struct WalkCase {
  const char* name;
  const char* output;
  std::vector<const char*> existing;
  std::int32_t expected;
  std::vector<std::string> listing;
};

const WalkCase kWalkCases[] = {
    {"MissingFoldersUnderAnAbsolutePath",
     "@/GAME\\DATA\\NEW\\FILE.DAT",
     {"GAME"},
     unzip::zrOk,
     {"GAME/", "GAME/DATA/", "GAME/DATA/NEW/", "GAME/DATA/NEW/FILE.DAT"}},
    {"ExistingFoldersMatchedWithoutCase",
     "@/game/data/FILE.DAT",
     {"GAME", "GAME/DATA"},
     unzip::zrOk,
     {"GAME/", "GAME/DATA/", "GAME/DATA/FILE.DAT"}},
    {"FolderEntryCreatesFoldersOnly", "@/GAME\\DATA\\", {}, unzip::zrOk, {"GAME/", "GAME/DATA/"}},
    {"RelativePathStartsAtTheCurrentFolder",
     "SUB\\FILE.DAT",
     {},
     unzip::zrOk,
     {"SUB/", "SUB/FILE.DAT"}},
    // Two separators in a row name no folder between them: the path is read without it.
    {"EmptyPieceIsDropped",
     "@/A\\\\B\\.\\FILE.DAT",
     {},
     unzip::zrOk,
     {"A/", "A/B/", "A/B/FILE.DAT"}},
    {"DriveThatDoesNotResolveCreatesNothing", "X:\\GAME\\FILE.DAT", {}, unzip::zrWriteError, {}},
};

class FolderWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(FolderWalk, CreatesTheMissingFoldersAndRestoresTheCurrentFolder) {
  const WalkCase& test = GetParam();
  const TempDir archiveDir;
  const TempDir work;
  const std::string archive =
      WriteArchive(archiveDir.path(), Archive({StoredMember("f.dat", "walked")}));
  // Existing folders are made in upper case so the lower-case output path of
  // ExistingFoldersMatchedWithoutCase has to match them regardless of case.
  for (const char* folder : test.existing) std::filesystem::create_directories(work / folder);

  const std::filesystem::path before = std::filesystem::current_path();
  // Relative outputs such as SUB\FILE.DAT resolve against the current folder, so the work folder
  // becomes current for the call only.
  std::filesystem::current_path(work.path());
  std::string output = test.output;
  // An '@' prefix is swapped for the work folder's absolute path; other paths are used as written.
  if (output[0] == '@') output = work.str() + output.substr(1);
  const std::int32_t result = unzip::ExtractMember(archive.c_str(), output.data(), 0, 0, 0);
  // Taken before restoring so the check at the end shows whether the walk itself put the current
  // folder back.
  const std::filesystem::path after = std::filesystem::current_path();
  // Restored before any expectation, so a failing check cannot leave the process inside a
  // temporary folder.
  std::filesystem::current_path(before);

  EXPECT_EQ(result, test.expected);
  EXPECT_EQ(after, work.path());
  // A refused drive leaves the work folder empty: no folders are made before the failure.
  EXPECT_EQ(Listing(work.path()), test.listing);
  EXPECT_EQ(std::strchr(output.c_str(), '/'), nullptr) << "separators are converted in place";
}

INSTANTIATE_TEST_SUITE_P(Paths, FolderWalk, testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractMember, FileTimeIsTheMemberDateTimeAsLocalTime) {
  const TempDir dir;
  ZipMember member = StoredMember("f.dat", "timed");
  // DOS date: years since 1980 from bit 9, month from bit 5, day in the low bits; here (39 << 9) |
  // (7 << 5) | 14 = 20206.
  member.date = static_cast<std::uint16_t>(((2019 - 1980) << 9) | (7 << 5) | 14);  // 2019-07-14
  // DOS time keeps seconds halved, so 58 is stored as 29 and survives exactly, while an odd second
  // would come back one lower; the value is 43008 + 160 + 29 = 43197.
  member.time = static_cast<std::uint16_t>((21 << 11) | (5 << 5) | (58 / 2));      // 21:05:58
  const std::string archive = WriteArchive(dir.path(), Archive({member}));
  std::string output = (dir / "out.dat").string();
  ASSERT_EQ(unzip::ExtractMember(archive.c_str(), output.data(), 0, 0, 0), unzip::zrOk);

  std::tm local{};
  local.tm_year = 2019 - 1900;
  local.tm_mon = 7 - 1;
  local.tm_mday = 14;
  local.tm_hour = 21;
  local.tm_min = 5;
  local.tm_sec = 58;
  // -1 lets mktime work out daylight saving itself, so the expected value matches a local-time
  // conversion in either season.
  local.tm_isdst = -1;
  struct stat status {};
  ASSERT_EQ(stat((dir / "out.dat").string().c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, std::mktime(&local));
}

TEST(ExtractMember, PathsLongerThanTheLimitAreRefusedWhole) {
  // 255 characters is the longest output path accepted; 256 and 300 must be refused without a file
  // being made.
  for (const std::size_t length : {255u, 256u, 300u}) {
    const TempDir dir;
    const std::string archive = WriteArchive(dir.path(), Archive({StoredMember("f.dat", "limit")}));
    const std::string base = dir.str() + "/";
    // Keeps the base short enough that the name below has a positive length for every length
    // tried.
    ASSERT_LT(base.size(), 200u);
    // The name is sized so base plus name is exactly length characters.
    const std::string name(length - base.size(), 'n');
    std::string output = base + name;
    const std::int32_t result = unzip::ExtractMember(archive.c_str(), output.data(), 0, 0, 0);
    if (length <= 255) {
      EXPECT_EQ(result, unzip::zrOk) << length;
      EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{name, "test.zip"})) << length;
    } else {
      EXPECT_EQ(result, unzip::zrWriteError) << length;
      EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"test.zip"}) << "never truncated";
    }
  }
  const TempDir dir;
  const std::string archive = WriteArchive(dir.path(), Archive({StoredMember("f.dat", "limit")}));
  std::string output = (dir / "out.dat").string();
  // Pads the archive path with 'a' to exactly 256 characters.
  const std::string longArchive = archive + std::string(256 - archive.size(), 'a');
  // Puts a copy of the archive under the first 255 characters, so if the long path were cut to 255
  // it would open that copy; zrCannotOpenArchive shows it is refused whole.
  WriteAll(longArchive.substr(0, 255), ReadAll(archive));
  EXPECT_EQ(unzip::ExtractMember(longArchive.c_str(), output.data(), 0, 0, 0),
            unzip::zrCannotOpenArchive);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
}

TEST(NextPathToken, SplitsAtEverySeparatorKeepingEmptyPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a\\bc\\d", {"a", "bc", "d"}}, {"\\tmp\\x", {"", "tmp", "x"}}, {"a\\\\b", {"a", "", "b"}},
      {"dir\\", {"dir", ""}},         {"plain", {"plain"}},           {"", {""}},
  };
  for (const Case& test : cases) {
    std::string text = test.text;
    std::vector<std::string> pieces;
    // The first call takes the text and later calls pass nullptr to go on from where the last
    // stopped, so the tokenizer keeps state between calls and one split must finish before another
    // starts.
    for (char* piece = unzip::NextPathToken(text.data(), '\\'); piece != nullptr;
         piece = unzip::NextPathToken(nullptr, '\\')) {
      pieces.emplace_back(piece);
    }
    EXPECT_EQ(pieces, test.pieces) << test.text;
    // Once the pieces are used up, further calls keep returning nullptr rather than starting over.
    EXPECT_EQ(unzip::NextPathToken(nullptr, '\\'), nullptr) << test.text;
  }
}

}  // namespace
