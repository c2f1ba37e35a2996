// Finding and walking the central directory, the ZIP test, wildcard matching and totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/InOutError.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/ZipWriter.h"
#include "unzip/DirectoryReader.h"

namespace {

using namespace unzip;
using testing_support::StoredMember;
using testing_support::TempDir;
using testing_support::WriteZip;
using testing_support::ZipArchivePlan;
using testing_support::ZipLayout;
using testing_support::ZipMember;

struct Entry {
  std::string name;
  std::int64_t size;
  std::int64_t packedSize;
  std::int64_t headerOffset;
  std::uint16_t method;
  std::uint8_t attributes;
  std::uint32_t dateTime;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << e.name << " size " << e.size << " packed " << e.packedSize << " at "
             << e.headerOffset << " method " << e.method << " attributes " << int{e.attributes};
}

struct Walk {
  std::int32_t openResult = 0;
  std::vector<Entry> entries;
  std::int32_t endResult = 0;  // the NextDirectoryEntry result that ended the walk
};

Walk WalkDirectory(const std::string& path) {
  Walk walk;
  DirectoryScan scan;
  walk.openResult = OpenDirectory(path.c_str(), scan);
  if (walk.openResult != zrOk) {
    EXPECT_FALSE(scan.IsOpen());
    return walk;
  }
  do {
    walk.entries.push_back({scan.Name, scan.Size, scan.PackedSize, scan.HeaderOffset, scan.Method,
                            scan.Attributes, scan.DateTime});
    walk.endResult = NextDirectoryEntry(scan);
  } while (walk.endResult == zrOk);
  EXPECT_FALSE(scan.IsOpen());
  EXPECT_EQ(NextDirectoryEntry(scan), zrEndOfDirectory);
  CloseDirectory(scan);  // closing a closed scan does nothing
  return walk;
}

// The directory as extraction by name loads it, with a slot of its own for the kept one.
struct Loaded {
  std::int32_t result = 0;
  std::shared_ptr<const ArchiveDirectory> directory;
};

Loaded Load(const std::string& path, KeptDirectory& kept) {
  Loaded loaded;
  plat::File archive;
  loaded.result = LoadDirectory(kept, path.c_str(), archive, loaded.directory);
  EXPECT_EQ(archive.IsOpen(), loaded.result == zrOk) << "left open for the members only";
  return loaded;
}

Loaded Load(const std::string& path) {
  KeptDirectory kept;
  return Load(path, kept);
}

std::vector<std::string> Names(const Walk& walk) {
  std::vector<std::string> names;
  for (const Entry& e : walk.entries) names.push_back(e.name);
  return names;
}

class DirectoryReaderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    testing_support::WriteAll(dir / name, bytes);
    return (dir / name).string();
  }
  std::string WriteArchive(const ZipArchivePlan& plan, ZipLayout* layout = nullptr) {
    return Write("archive.zip", WriteZip(plan, layout));
  }

  TempDir dir;
};

TEST_F(DirectoryReaderTest, ListsEveryEntryWithItsFields) {
  ZipArchivePlan plan;
  plan.members.push_back(StoredMember("readme.txt", "hello"));
  ZipMember docs = StoredMember("docs/", "");
  docs.externalAttributes = 0x10;
  plan.members.push_back(docs);
  ZipMember nested = StoredMember("docs/sub/a.dat", "abcdefgh");
  nested.method = 8;
  nested.size = 1000;
  nested.externalAttributes = 0x81A40021;  // Unix mode in the high half, DOS bits below
  nested.time = 0x1234;
  nested.date = 0x5678;
  nested.extra = {1, 0, 4, 0, 9, 9, 9, 9};
  nested.comment = "a comment";
  plan.members.push_back(nested);
  plan.members.push_back(StoredMember("last", "x"));
  plan.prefix.assign(7, 0xAA);  // offsets count from the start of the file
  ZipLayout layout;
  const Walk walk = WalkDirectory(WriteArchive(plan, &layout));

  ASSERT_EQ(walk.openResult, zrOk);
  EXPECT_EQ(walk.endResult, zrEndOfDirectory);
  const auto at = [&](int i) { return static_cast<std::int32_t>(layout.localHeaderOffsets[i]); };
  const std::vector<Entry> expected = {
      {"readme.txt", 5, 5, at(0), 0, 0x20, 0x5A216000},
      {"docs\\", 0, 0, at(1), 0, 0x10, 0x5A216000},
      {"docs\\sub\\a.dat", 1000, 8, at(2), 8, 0x21, 0x56781234},
      {"last", 1, 1, at(3), 0, 0x20, 0x5A216000},
  };
  EXPECT_EQ(walk.entries, expected);
}

TEST_F(DirectoryReaderTest, NamesAreCutAtAZeroByteAnd259Characters) {
  ZipArchivePlan plan;
  plan.members.push_back(StoredMember(std::string(300, 'n'), "x"));
  plan.members.push_back(StoredMember(std::string("a.txt\0hidden", 12), "y"));
  plan.members.push_back(StoredMember(std::string(259, 'm'), "z"));
  const Walk walk = WalkDirectory(WriteArchive(plan));
  ASSERT_EQ(walk.openResult, zrOk);
  EXPECT_EQ(Names(walk),
            (std::vector<std::string>{std::string(259, 'n'), "a.txt", std::string(259, 'm')}));
}

TEST_F(DirectoryReaderTest, AttributesOnlyFromMsDosHosts) {
  ZipArchivePlan plan;
  for (std::uint8_t host : {0, 3, 11}) {
    ZipMember m = StoredMember("f" + std::to_string(host), "x");
    m.hostSystem = host;
    m.externalAttributes = 0x01;
    plan.members.push_back(m);
  }
  const Walk walk = WalkDirectory(WriteArchive(plan));
  ASSERT_EQ(walk.entries.size(), 3u);
  EXPECT_EQ(walk.entries[0].attributes, 0x01);
  EXPECT_EQ(walk.entries[1].attributes, 0);
  EXPECT_EQ(walk.entries[2].attributes, 0);
}

TEST_F(DirectoryReaderTest, SizesAboveTwoGigabytesReadWhole) {
  ZipArchivePlan plan;
  ZipMember big = StoredMember("big", "x");
  big.size = 0xFFFFFFF0u;
  plan.members.push_back(big);
  const Walk walk = WalkDirectory(WriteArchive(plan));
  ASSERT_EQ(walk.entries.size(), 1u);
  EXPECT_EQ(walk.entries[0].size, 0xFFFFFFF0);
}

// The end record is searched backwards in 4096-byte windows that overlap by 22 bytes. With a
// comment of c bytes the record starts 4074 - c bytes into the last window: these lengths put it
// at the window's first byte, just before it, straddling the next boundary and further back.
TEST_F(DirectoryReaderTest, FindsTheEndRecordBehindCommentsOfAnyLength) {
  for (std::size_t commentLength :
       {0, 1, 21, 22, 4052, 4073, 4074, 4075, 4076, 5000, 8147, 8148, 8149, 12300, 65535}) {
    ZipArchivePlan plan;
    plan.members.push_back(StoredMember("a", "1"));
    plan.members.push_back(StoredMember("b", "2"));
    plan.comment.assign(commentLength, 'c');
    plan.prefix.assign(20000, 0);  // so that no window is pulled back to the file's start
    const Walk walk = WalkDirectory(WriteArchive(plan));
    EXPECT_EQ(walk.openResult, zrOk) << commentLength;
    EXPECT_EQ(Names(walk), (std::vector<std::string>{"a", "b"})) << commentLength;
  }
}

TEST_F(DirectoryReaderTest, FindsTheEndRecordAcrossLargeMemberData) {
  // Archives both smaller and larger than one search window, record right at the end.
  for (std::size_t dataSize : {0, 100, 4000, 4096, 10000}) {
    ZipArchivePlan plan;
    ZipMember m = StoredMember("data", "");
    m.data.assign(dataSize, 0x50);  // 'P', so that signature candidates look close
    plan.members.push_back(m);
    const Walk walk = WalkDirectory(WriteArchive(plan));
    ASSERT_EQ(walk.openResult, zrOk) << dataSize;
    EXPECT_EQ(walk.entries[0].size, static_cast<std::int32_t>(dataSize));
  }
}

// An end record signature inside the comment: the last one with a whole record after it wins.
TEST_F(DirectoryReaderTest, LastEndRecordSignatureInTheFileWins) {
  ZipArchivePlan base;
  base.members.push_back(StoredMember("first", "1"));
  base.members.push_back(StoredMember("second", "2"));
  ZipLayout layout;
  WriteZip(base, &layout);
  const std::uint32_t secondEntry = layout.directoryOffset + 46 + 5;

  const auto fakeRecord = [](std::uint32_t directoryOffset, std::size_t tail) {
    std::string r("PK\x05\x06", 4);
    r += std::string(12, '\0');
    for (int i = 0; i < 4; ++i) r += static_cast<char>((directoryOffset >> (8 * i)) & 0xFF);
    r += std::string(2, '\0');
    return r + std::string(tail, 'z');
  };
  struct Case {
    const char* what;
    std::string comment;
    std::int32_t openResult;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"signature with fewer than 22 bytes after it",
       std::string("xx PK\x05\x06 tail"),
       zrOk,
       {"first", "second"}},
      {"whole fake record pointing at the second entry",
       fakeRecord(secondEntry, 0),
       zrOk,
       {"second"}},
      {"fake record followed by more comment", fakeRecord(secondEntry, 300), zrOk, {"second"}},
      {"fake record pointing past itself", fakeRecord(0x7FFFFFF0, 0), zrBadArchive, {}},
      {"fake record pointing at no entry", fakeRecord(3, 0), zrEndOfDirectory, {}},
  };
  for (const Case& c : cases) {
    ZipArchivePlan plan = base;
    plan.comment = c.comment;
    const Walk walk = WalkDirectory(WriteArchive(plan));
    EXPECT_EQ(walk.openResult, c.openResult) << c.what;
    EXPECT_EQ(Names(walk), c.names) << c.what;
  }
}

TEST_F(DirectoryReaderTest, DamagedFilesGiveTheirResultCodes) {
  ZipArchivePlan one;
  one.members.push_back(StoredMember("a", "1"));
  const auto good = WriteZip(one);
  const auto endRecordOnly = WriteZip({});
  std::vector<std::uint8_t> noEnd = good;
  noEnd.resize(noEnd.size() - 22);
  std::vector<std::uint8_t> shortRecord = good;  // the signature with only 21 bytes after it
  shortRecord.pop_back();
  ZipArchivePlan badOffset = one;
  badOffset.directoryOffset = 0xFFFFFFF0u;
  ZipArchivePlan offsetAtEnd = one;  // 4 bytes beyond the record: an empty directory
  ZipLayout layout;
  WriteZip(one, &layout);
  offsetAtEnd.directoryOffset = layout.endRecordOffset + 4;

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int32_t result;
  };
  const std::vector<Case> cases = {
      {"empty file", {}, zrBadArchive},
      {"21 bytes", std::vector<std::uint8_t>(21, 0x50), zrBadArchive},
      {"end record alone", endRecordOnly, zrNoDirectory},
      {"no end record", noEnd, zrBadArchive},
      {"end record cut short", shortRecord, zrBadArchive},
      {"directory offset past the end record", WriteZip(badOffset), zrBadArchive},
      {"directory offset at the end record's end", WriteZip(offsetAtEnd), zrEndOfDirectory},
  };
  for (const Case& c : cases) {
    const std::string path = Write("damaged.zip", c.bytes);
    EXPECT_EQ(WalkDirectory(path).openResult, c.result) << c.what;
    EXPECT_EQ(Load(path).result, c.result) << c.what;
  }
  EXPECT_EQ(WalkDirectory((dir / "missing.zip").string()).openResult, zrBadArchive);
  EXPECT_EQ(WalkDirectory(dir.str()).openResult, zrBadArchive) << "a folder";
  EXPECT_EQ(Load((dir / "missing.zip").string()).result, zrBadArchive);
  EXPECT_EQ(Load(dir.str()).result, zrBadArchive) << "a folder";
}

TEST_F(DirectoryReaderTest, DamagedEntryEndsTheWalkThere) {
  ZipArchivePlan plan;
  plan.members.push_back(StoredMember("a", "1"));
  plan.members.push_back(StoredMember("b", "2"));
  plan.members.push_back(StoredMember("c", "3"));
  ZipLayout layout;
  const auto good = WriteZip(plan, &layout);
  const std::size_t second = layout.directoryOffset + 46 + 1;

  auto badSignature = good;
  badSignature[second + 2] = 9;
  auto longName = good;  // the second entry's name runs past the end record
  longName[second + 28] = 0xFF;
  auto longComment = good;
  longComment[second + 32] = 0x40;
  for (const auto& [what, bytes] :
       {std::pair{"signature", badSignature}, std::pair{"name length", longName},
        std::pair{"comment length", longComment}}) {
    const Walk walk = WalkDirectory(Write("damaged.zip", bytes));
    EXPECT_EQ(walk.openResult, zrOk) << what;
    EXPECT_EQ(Names(walk), std::vector<std::string>{"a"}) << what;
    EXPECT_EQ(walk.endResult, zrEndOfDirectory) << what;
    const Loaded loaded = Load((dir / "damaged.zip").string());
    ASSERT_EQ(loaded.result, zrOk) << what;
    EXPECT_EQ(loaded.directory->Count(), 1u) << what;
  }
}

// The loaded directory's lookup of a name without wildcards, and its walk for one with them,
// find exactly the entries MatchWildcard accepts, in directory order.
TEST_F(DirectoryReaderTest, FoundMatchesAreThoseOfAWalkWithMatchWildcard) {
  const std::string longA = std::string(255, 'x') + "-first";
  const std::string longB = std::string(255, 'X') + "-second";
  const std::vector<std::string> names = {
      "a.txt", "docs/readme.txt", "A.TXT", "b.txt", "a.txt", "\xE4.txt", "\xC4.txt", longA,
      longB,   "docs/",           "x",     "dup",   "DUP"};
  ZipArchivePlan plan;
  for (const std::string& name : names) plan.members.push_back(StoredMember(name, "1"));
  const Loaded loaded = Load(WriteArchive(plan));
  ASSERT_EQ(loaded.result, zrOk);
  const ArchiveDirectory& directory = *loaded.directory;
  ASSERT_EQ(directory.Count(), names.size());

  std::vector<std::string> patterns = {"",
                                       "*.*",
                                       "*",
                                       "a?txt",
                                       "A.TXT",
                                       "a.txt",
                                       "DOCS\\README.TXT",
                                       "docs/readme.txt",
                                       "docs\\",
                                       "\xE4.TXT",
                                       "\xC4.txt",
                                       std::string(255, 'x'),
                                       std::string(255, 'x') + "-anything",
                                       std::string(254, 'x'),
                                       "dUp",
                                       "nothing",
                                       "x",
                                       "X*"};
  std::vector<std::uint32_t> found;
  for (const std::string& pattern : patterns) {
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < directory.Count(); ++i) {
      if (MatchWildcard(pattern.c_str(), directory.Name(i))) expected.push_back(i);
    }
    directory.FindMatches(pattern.c_str(), found);
    EXPECT_EQ(found, expected) << pattern;
  }
  directory.FindMatches("a.txt", found);
  EXPECT_EQ(found, (std::vector<std::uint32_t>{0, 2, 4})) << "every case, in directory order";
  directory.FindMatches(std::string(255, 'X').c_str(), found);
  EXPECT_EQ(found, (std::vector<std::uint32_t>{7, 8})) << "compared in 255 characters";
}

// The loaded directory is kept and given again while the archive is the same: the same size,
// times and identity, written and changed longer ago than the file system's timestamp grain;
// within the grain only while the bytes it was read from are the same too.
TEST_F(DirectoryReaderTest, TheKeptDirectoryServesWhileTheArchiveIsUnchanged) {
  namespace fs = std::filesystem;
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  ZipArchivePlan plan;
  plan.members.push_back(StoredMember("first", "1"));
  const std::string path = WriteArchive(plan);
  KeptDirectory kept;
  const auto stampNow = [&path] {
    plat::File file;
    plat::FileStamp stamp;
    EXPECT_EQ(file.Open(path, plat::File::Access::Read), plat::kOk);
    EXPECT_EQ(file.Stamp(stamp), plat::kOk);
    return stamp;
  };

  const Loaded first = Load(path, kept);
  ASSERT_EQ(first.result, zrOk);
  EXPECT_EQ(Load(path, kept).directory, first.directory);
  EXPECT_EQ(kept.Directory, first.directory);

  // Rewritten in place with the same size and its old write time. On a file system whose
  // change time moves in clock ticks, a rewrite within one tick leaves the whole stamp as it
  // was: as here, where the kept stamp is made the one the archive now has. Not settled (its
  // change time is recent), so the bytes decide.
  fs::last_write_time(path, hourAgo);
  ASSERT_EQ(Load(path, kept).result, zrOk);
  plan.members[0].name = "other";
  WriteArchive(plan);
  fs::last_write_time(path, hourAgo);
  kept.Stamp = stampNow();
  ASSERT_FALSE(kept.Stamp.settled);
  const Loaded rewritten = Load(path, kept);
  ASSERT_EQ(rewritten.result, zrOk);
  EXPECT_STREQ(rewritten.directory->Name(0), "other");

  // Another file at the path: read again.
  plan.members[0].name = "third";
  testing_support::WriteAll(dir / "next.zip", WriteZip(plan));
  fs::last_write_time(dir / "next.zip", hourAgo);
  fs::rename(dir / "next.zip", path);
  const Loaded replaced = Load(path, kept);
  ASSERT_EQ(replaced.result, zrOk);
  EXPECT_STREQ(replaced.directory->Name(0), "third");
}

// A directory kept while its archive was freshly written is checked against the archive's bytes
// at each load; once a load finds those bytes the same and the stamp settled, the stamp vouches
// for them and later loads read nothing.
TEST_F(DirectoryReaderTest, AKeptDirectoryIsTrustedOnItsStampOnceTheStampSettles) {
  // A committed archive: checked out before the build, so written longer ago than the grain.
  const std::string path = (testing_support::FixturesDir() / "legacy" / "moby.zip").string();
  KeptDirectory kept;
  const Loaded first = Load(path, kept);
  ASSERT_EQ(first.result, zrOk);
  if (!kept.Stamp.settled) GTEST_SKIP() << "the fixture was written moments ago";
  kept.Stamp.settled = false;  // as when it was loaded moments after the archive was written

  struct CountReads : plat::FaultHook {
    int reads = 0;
    plat::ErrorCode Before(plat::Operation operation, std::string_view) override {
      if (operation == plat::Operation::Read) ++reads;
      return plat::kOk;
    }
  };
  for (const int expectedReads : {1, 0}) {
    CountReads count;
    plat::FaultHook* previous = plat::SetFaultHook(&count);
    const Loaded again = Load(path, kept);
    plat::SetFaultHook(previous);
    ASSERT_EQ(again.result, zrOk);
    EXPECT_EQ(again.directory, first.directory);
    EXPECT_EQ(count.reads > 0 ? 1 : 0, expectedReads) << count.reads << " reads";
  }
  EXPECT_TRUE(kept.Stamp.settled);
}

TEST_F(DirectoryReaderTest, ReopeningAnOpenScanReleasesTheFirst) {
  ZipArchivePlan plan;
  plan.members.push_back(StoredMember("a", "1"));
  const std::string path = WriteArchive(plan);
  DirectoryScan scan;
  ASSERT_EQ(OpenDirectory(path.c_str(), scan), zrOk);
  ASSERT_EQ(OpenDirectory(path.c_str(), scan), zrOk);
  EXPECT_STREQ(scan.Name, "a");
  CloseDirectory(scan);
  EXPECT_FALSE(scan.IsOpen());
  EXPECT_FALSE(scan.File.IsOpen());
}

TEST_F(DirectoryReaderTest, ErrorsTakingTheSizeOrReadingTheDirectoryAreRaised) {
  ZipArchivePlan plan;
  plan.members.push_back(StoredMember("a", "1"));
  const std::string path = WriteArchive(plan);
  struct Case {
    plat::Operation operation;
    int nth;
    bool raised;  // otherwise zrBadArchive
  };
  // Reads: the first searches for the end record, the second loads the directory.
  for (const Case& c :
       {Case{plat::Operation::Size, 1, true}, Case{plat::Operation::Read, 2, true},
        Case{plat::Operation::Read, 1, false}, Case{plat::Operation::Seek, 1, false},
        Case{plat::Operation::Seek, 2, false}}) {
    plat::FailNth fail(c.operation, c.nth, 1117);
    plat::FaultHook* previous = plat::SetFaultHook(&fail);
    DirectoryScan scan;
    std::int32_t result = zrOk;
    bool raised = false;
    try {
      result = OpenDirectory(path.c_str(), scan);
    } catch (const plat::EInOutError& error) {
      raised = true;
      EXPECT_EQ(error.Code(), 1117u);
      EXPECT_STREQ(error.what(), "I/O-Fehler 1117");
    }
    plat::SetFaultHook(previous);
    EXPECT_EQ(raised, c.raised) << static_cast<int>(c.operation) << " " << c.nth;
    if (!c.raised) {
      EXPECT_EQ(result, zrBadArchive);
    }
    EXPECT_FALSE(scan.IsOpen());
  }
}

// The real archives, with the member counts and sizes their makers recorded.
TEST(DirectoryReaderFixtures, WalksArchivesMadeByOtherTools) {
  struct Case {
    const char* file;
    std::size_t members;
    std::map<std::uint16_t, int> methods;
    std::int32_t totalSize;
  };
  const std::vector<Case> cases = {
      {"SHRUNK.ZIP", 2, {{1, 2}}, 157},
      {"imploding-4Kdict-2trees.zip", 1, {{6, 1}}, 818},
      {"imploding-8Kdict-3trees.zip", 1, {{6, 1}}, 11560},
      {"lorem-ipsum-implode.zip", 1, {{6, 1}}, 144060},
      {"moby-imploded.zip", 135, {{1, 1}, {6, 134}}, 1215005},
      {"moby.zip", 1, {{7, 1}}, 9601},
  };
  for (const Case& c : cases) {
    const std::string path = (testing_support::FixturesDir() / "legacy" / c.file).string();
    const Walk walk = WalkDirectory(path);
    ASSERT_EQ(walk.openResult, zrOk) << c.file;
    EXPECT_EQ(walk.endResult, zrEndOfDirectory) << c.file;
    EXPECT_EQ(walk.entries.size(), c.members) << c.file;
    std::map<std::uint16_t, int> methods;
    std::int32_t packed = 0;
    for (const Entry& e : walk.entries) {
      ++methods[e.method];
      packed += e.packedSize;
    }
    EXPECT_EQ(methods, c.methods) << c.file;
    EXPECT_TRUE(IsZipArchive(path.c_str())) << c.file;
    std::int32_t packedTotal = -1;
    EXPECT_EQ(ArchiveTotals(path.c_str(), packedTotal), c.totalSize) << c.file;
    EXPECT_EQ(packedTotal, packed) << c.file;
  }
}

// Python's zipfile module reads the same archives independently: every entry's fields, one
// line each, name bytes in hex ('/' turned into '\\' as the reader does).
std::vector<Entry> PythonListing(const std::string& path) {
  const std::string command =
      "python3 -c \"import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "  y, mo, d, h, mi, s = i.date_time\n"
      "  t = ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s // 2)\n"
      "  a = i.external_attr & 0xFF if i.create_system == 0 else 0\n"
      "  n = i.filename.replace('/', chr(92)).encode('cp437').hex()\n"
      "  print(n or '-', i.file_size, i.compress_size, i.header_offset, i.compress_type, a, t)\n"
      "\" '" +
      path + "'";
  std::vector<Entry> entries;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return entries;
  char hex[1024];
  Entry e;
  unsigned method = 0, attributes = 0;
  long long size = 0, packed = 0, offset = 0;
  while (std::fscanf(pipe, "%1023s %lld %lld %lld %u %u %u", hex, &size, &packed, &offset, &method,
                     &attributes, &e.dateTime) == 7) {
    e.name.clear();
    for (std::size_t i = 0; hex[i] != '-' && hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
      e.name += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    e.size = size;
    e.packedSize = packed;
    e.headerOffset = offset;
    e.method = static_cast<std::uint16_t>(method);
    e.attributes = static_cast<std::uint8_t>(attributes);
    entries.push_back(e);
  }
  EXPECT_EQ(pclose(pipe), 0) << "python3 could not list " << path;
  return entries;
}

// ZIP64 records and archives behind a prefix (tests/data/zip64) included: Python's zipfile
// corrects the offsets of those as the reader does.
TEST(DirectoryReaderFixtures, AgreesWithPythonsZipfileOnEveryEntry) {
  for (const char* folder : {"legacy", "zip64"}) {
    for (const auto& file :
         std::filesystem::directory_iterator(testing_support::FixturesDir() / folder)) {
      if (file.path().extension() != ".zip" && file.path().extension() != ".ZIP") continue;
      const std::string path = file.path().string();
      const std::vector<Entry> expected = PythonListing(path);
      ASSERT_FALSE(expected.empty()) << path;
      EXPECT_EQ(WalkDirectory(path).entries, expected) << path;
    }
  }
}

class IsZipArchiveTest : public DirectoryReaderTest {
 protected:
  void SetUp() override {
    const std::vector<std::uint8_t> zipStart = {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00};
    Write("a.zip", zipStart);
    Write("setup.exe", zipStart);
    Write("ARCHIVE.EXE", zipStart);
    Write("archive", zipStart);
    Write("short.zip", {0x50, 0x4B, 0x03});
    Write("end.zip", {0x50, 0x4B, 0x05, 0x06});
    std::filesystem::create_directory(dir / "my.folder");
  }
};

TEST_F(IsZipArchiveTest, TellsZipFilesFromEverythingElseAndRestoresTheCurrentFolder) {
  struct Case {
    std::string name;
    bool isZip;
  };
  const std::vector<Case> cases = {
      {"a.zip", true},    {"a.zip\\", true},      {"ARCHIVE.EXE", true},  {"setup.exe", false},
      {"archive", false}, {"my.folder", false},   {"my.folder\\", false}, {"short.zip", false},
      {"end.zip", false}, {"missing.zip", false}, {"A.ZIP", true},
  };
  const std::string before = plat::CurrentFolder();
  for (const Case& c : cases) {
    const std::string path = dir.str() + "/" + c.name;
    EXPECT_EQ(IsZipArchive(path.c_str()), c.isZip) << c.name;
    EXPECT_EQ(plat::CurrentFolder(), before) << c.name;
  }
}

TEST_F(IsZipArchiveTest, PathsLongerThan259CharactersAreTestedWhole) {
  // Cut at 259 characters, this path would name some other file or none.
  std::filesystem::path folder = dir.path();
  while (folder.string().size() < 250) folder /= std::string(60, 'f');
  std::filesystem::create_directories(folder);
  ZipArchivePlan plan;
  plan.members.push_back(StoredMember("a", "1"));
  testing_support::WriteAll(folder / "long.zip", WriteZip(plan));
  const std::string path = (folder / "long.zip").string();
  ASSERT_GT(path.size(), 259u);
  EXPECT_TRUE(IsZipArchive(path.c_str()));
  EXPECT_FALSE(IsZipArchive(path.substr(0, path.size() - 2).c_str()));
}

TEST_F(IsZipArchiveTest, RelativePathsAreTakenFromTheCurrentFolder) {
  const std::string before = plat::CurrentFolder();
  ASSERT_EQ(plat::SetCurrentFolder(dir.str()), 0u);
  const std::string inside = plat::CurrentFolder();
  EXPECT_TRUE(IsZipArchive("a.zip"));
  EXPECT_FALSE(IsZipArchive("my.folder"));
  EXPECT_EQ(plat::CurrentFolder(), inside);
  EXPECT_TRUE(IsZipArchive("a.zip"));  // still found after the folder test
  ASSERT_EQ(plat::SetCurrentFolder(before), 0u);
}

TEST_F(DirectoryReaderTest, ArchiveTotalsOfZipOtherAndMissingFiles) {
  ZipArchivePlan plan;
  ZipMember a = StoredMember("a", "12345");
  a.size = 100;
  ZipMember b = StoredMember("b", "123");
  b.size = 7;
  plan.members = {a, b};
  const std::string zip = WriteArchive(plan);
  const std::string text = Write("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  // Starts like a ZIP archive but has no directory: its own size, packed total 0.
  const std::string broken = Write("broken.zip", {0x50, 0x4B, 0x03, 0x04, 1, 2, 3, 4, 5, 6});
  ZipArchivePlan huge;  // sums wrap as 32-bit registers do
  for (int i = 0; i < 3; ++i) {
    ZipMember m = StoredMember("m" + std::to_string(i), "x");
    m.size = 0x7FFFFFFF;
    huge.members.push_back(m);
  }
  const std::string wrapping = Write("huge.zip", WriteZip(huge));

  struct Case {
    std::string path;
    std::int32_t total;
    std::int32_t packed;
  };
  const std::vector<Case> cases = {
      {zip, 107, 8},
      {text, 6, 6},
      {broken, 10, 0},
      {wrapping, 0x7FFFFFFD, 3},
      {(dir / "missing.zip").string(), 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    std::int32_t packed = -1;
    EXPECT_EQ(ArchiveTotals(c.path.c_str(), packed), c.total) << c.path;
    EXPECT_EQ(packed, c.packed) << c.path;
  }
}

TEST_F(DirectoryReaderTest, ArchiveTotalsRaisesSizeAndCloseErrors) {
  const std::string text = Write("notes.txt", {'h', 'i'});
  for (plat::Operation operation : {plat::Operation::Size, plat::Operation::Close}) {
    plat::FailNth fail(operation, 1, plat::kAccessDenied);
    plat::FaultHook* previous = plat::SetFaultHook(&fail);
    std::int32_t packed = 0;
    bool raised = false;
    try {
      ArchiveTotals(text.c_str(), packed);
    } catch (const plat::EInOutError& error) {
      raised = error.Code() == plat::kAccessDenied;
    }
    plat::SetFaultHook(previous);
    EXPECT_TRUE(raised) << static_cast<int>(operation);
  }
}

TEST(MatchWildcard, PatternTable) {
  const std::string manyA(200, 'a');
  const std::string manyAThenB = manyA + "b";
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*.*", "README", true},
      {"*.*", "", true},
      {"", "anything\\at.all", true},
      {"*", "DOCS\\A.TXT", true},
      {"*.txt", "DOCS\\A.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.TXT", "docs\\readme.txt", true},
      {"a?c", "ABC", true},
      {"a?c", "AC", false},
      {"a*", "A", true},
      {"a**", "A", false},
      {"a*c", "ABBBC", true},
      {"a*c", "ABBBD", false},
      {"data\\maps\\a.dat", "DATA\\MAPS\\A.DAT", true},
      {"data/maps/a.dat", "DATA\\MAPS\\A.DAT", false},
      {"a.dat", "A.DATX", false},
      {"a.datx", "A.DAT", false},
      {"?", "", false},
      {"x", "", false},
      {"\xE4.txt", "\xC4.TXT", false},  // only ASCII letters change case
      {"*.dat", "*.DAT", true},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", manyA.c_str(), false},  // many '*': no exponential search
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", manyAThenB.c_str(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST(MatchWildcard, ComparesTheFirst255Characters) {
  const std::string name = std::string(255, 'a') + "XYZ";
  const std::string pattern = std::string(255, 'A') + "QQQ";
  EXPECT_TRUE(MatchWildcard(pattern.c_str(), name.c_str()));
  EXPECT_FALSE(MatchWildcard(pattern.substr(0, 254).c_str(), name.c_str()));
}

}  // namespace
