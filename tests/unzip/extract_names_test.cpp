// Member names as extraction by name reads them: Unicode names (flag bit 11, the Unicode path
// extra field), names that stand for the destination itself, and names Windows cannot hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/unzip/extract_support.h"

namespace {

namespace fs = std::filesystem;
using extract_support::AppendLe32;
using extract_support::Archive;
using extract_support::Bytes;
using extract_support::Crc32;
using extract_support::EventOrder;
using extract_support::Events;
using extract_support::Listing;
using extract_support::Order;
using extract_support::Record;
using extract_support::WindowsForm;
using extract_support::WriteArchive;
using testing_support::ReadAll;
using testing_support::StoredMember;
using testing_support::TempDir;
using testing_support::WriteAll;
using testing_support::ZipMember;
using namespace unzip;

constexpr std::uint16_t kUtf8 = 0x0800;

// An Info-ZIP Unicode path extra field: version 1, the CRC-32 of the name it stands for, the
// name in UTF-8.
std::vector<std::uint8_t> UnicodePath(const std::string& utf8, const std::string& forName) {
  std::vector<std::uint8_t> extra = {0x75, 0x70};
  const std::size_t size = 5 + utf8.size();
  extra.push_back(static_cast<std::uint8_t>(size));
  extra.push_back(static_cast<std::uint8_t>(size >> 8));
  extra.push_back(1);
  AppendLe32(extra, Crc32(Bytes(forName)));
  extra.insert(extra.end(), utf8.begin(), utf8.end());
  return extra;
}

// A UTF-8 file name as the file system takes it, on every system.
fs::path Utf8(const std::string& name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

class MemberNames : public testing::Test {
 protected:
  void SetUp() override {
    Events().clear();
    fs::create_directory(dest());
  }
  fs::path dest() const { return dir_ / "dest"; }
  std::int32_t Extract(const std::vector<ZipMember>& members, const std::string& pattern) {
    Events().clear();
    const std::string archive = WriteArchive(dir_.path(), Archive(members));
    return ExtractWithCallbacks(archive.c_str(), dest().string().c_str(), pattern.c_str(), Record,
                                nullptr);
  }

  TempDir dir_;
};

ZipMember Named(const std::string& name, std::uint16_t flags = 0,
                std::vector<std::uint8_t> extra = {}) {
  ZipMember member = StoredMember(name, "content");
  member.flags = flags;
  member.extra = std::move(extra);
  return member;
}

// "Grüße\Übersicht.txt" in code page 1252, as a manifest line holds it, and in UTF-8, as the
// file system and a UTF-8 member name hold it.
const std::string kLine =
    "Gr\xFC\xDF"
    "e\\\xDC"
    "bersicht.txt";
const std::string kUtf8Name =
    "Gr\xC3\xBC\xC3\x9F"
    "e/\xC3\x9C"
    "bersicht.txt";

TEST_F(MemberNames, AUnicodeNameMatchesItsLineAndNamesTheFile) {
  const struct {
    const char* what;
    ZipMember member;
    std::string pattern;
    std::int32_t count;
  } cases[] = {
      {"flagged UTF-8", Named(kUtf8Name, kUtf8), kLine, 1},
      {"flagged UTF-8, ASCII letters in another case", Named(kUtf8Name, kUtf8),
       "gR\xFC\xDF"
       "E\\\xDC"
       "BERSICHT.TXT",
       1},
      {"flagged UTF-8, by wildcard", Named(kUtf8Name, kUtf8),
       "*\xDC"
       "bersicht.*",
       1},
      {"Unicode path extra field",
       Named("Gruesse/Uebersicht.txt", 0, UnicodePath(kUtf8Name, "Gruesse/Uebersicht.txt")), kLine,
       1},
      {"neither: code page 1252 as stored",
       Named("Gr\xFC\xDF"
             "e/\xDC"
             "bersicht.txt"),
       kLine, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    EXPECT_EQ(Extract({c.member}, c.pattern), c.count);
    EXPECT_EQ(ReadAll(dest() / Utf8(kUtf8Name)), Bytes("content"));
    EXPECT_EQ(Events()[1].name, WindowsForm(dest().string()) + "\\" + kLine);
  }
}

TEST_F(MemberNames, ANameWithoutItsMarkStaysAsStored) {
  const struct {
    const char* what;
    ZipMember member;
    const char* native;  // the file's name on the disk
  } cases[] = {
      {"UTF-8 bytes without the flag", Named("\xC3\xBC.txt"), "\xC3\x83\xC2\xBC.txt"},
      {"extra field for another name", Named("ue.txt", 0, UnicodePath("\xC3\xBC.txt", "xx.txt")),
       "ue.txt"},
      {"extra field of another version",
       [] {
         ZipMember member = Named("ue.txt", 0, UnicodePath("\xC3\xBC.txt", "ue.txt"));
         member.extra[4] = 2;
         return member;
       }(),
       "ue.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    EXPECT_EQ(Extract({c.member}, "*.*"), 1);
    EXPECT_TRUE(fs::exists(dest() / Utf8(c.native)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dest()), fs::directory_iterator()), 1);
  }
}

// A character that code page 1252 cannot hold has no name in the installer's texts.
TEST_F(MemberNames, AUnicodeNameBeyondCodePage1252IsRefused) {
  EXPECT_EQ(Extract({Named("\xE6\x97\xA5\xE6\x9C\xAC.txt", kUtf8)}, "*.*"), 0);
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, zrWriteError, rpArchiveDone}));
  EXPECT_TRUE(fs::is_empty(dest()));
}

// Members that name the destination itself change nothing and are passed over like members that
// do not match: the destination keeps its attributes.
TEST_F(MemberNames, AMemberNamingTheDestinationIsPassedOver) {
  for (const char* name : {"", ".", "./", ".\\", "./."}) {
    SCOPED_TRACE(name);
    ZipMember member = Named(name);
    member.externalAttributes = 0x11;  // a read-only folder
    EXPECT_EQ(Extract({member, Named("a.txt")}, "*.*"), 1);
    EXPECT_EQ(EventOrder(),
              (Order{rpArchiveInfo, rpMemberStart, rpBytesWritten, rpMemberDone, rpArchiveDone}));
    EXPECT_EQ(Events().back().size, 7) << "the totals leave out its 7 bytes";
    EXPECT_NE(fs::status(dest()).permissions() & fs::perms::owner_write, fs::perms::none);
  }
}

// With flattened paths a folder entry stands for the destination too: it still counts, silently,
// and leaves the destination's attributes alone.
TEST_F(MemberNames, AFlattenedFolderEntryLeavesTheDestinationAlone) {
  ZipMember folder = Named("docs/");
  folder.data.clear();
  folder.externalAttributes = 0x11;
  SetFlattenPaths(true);
  EXPECT_EQ(Extract({folder, Named("docs/a.txt")}, "*.*"), 2);
  SetFlattenPaths(false);
  EXPECT_EQ(Listing(dest()), std::vector<std::string>{"a.txt"});
  EXPECT_NE(fs::status(dest()).permissions() & fs::perms::owner_write, fs::perms::none);
}

// A folder entry is done only where its folder is: a file standing at its name, in any case,
// fails it (a write error, which ends the call), and the file keeps its bytes.
TEST_F(MemberNames, AFolderEntryOverAFileFails) {
  WriteAll(dest() / "Docs", Bytes("user's file"));
  ZipMember folder = Named("docs/");
  folder.data.clear();
  folder.externalAttributes = 0x10;
  EXPECT_EQ(Extract({folder}, "*.*"), 0);
  EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, zrWriteError, rpArchiveDone}));
  EXPECT_EQ(ReadAll(dest() / "Docs"), Bytes("user's file"));
}

// Names that Windows refuses fail their member on every system, as they would on Windows.
TEST_F(MemberNames, NamesWindowsCannotHoldAreRefused) {
  const char* const refused[] = {
      "CON",
      "con.txt",
      "Aux.dat",
      "nul",
      "PRN.tar.gz",
      "COM1.log",
      "com9",
      "LPT1",
      "lpt9.txt",
      "data/CON/a",
      "CON .txt",
      "dot./a.txt",
      "a.txt.",
      "space /a",
      "a.txt ",
      "a:b.txt",
      "ctl\x01.txt",
      "tab\t",
      "less<.txt",
      "more>.txt",
      "quote\".txt",
      "pipe|.txt",
      "what?.txt",
      "star*.txt",
      // Windows counts superscript digits as digits of device names; the console's own names.
      "COM\xB9",
      "lpt\xB2.txt",
      "Com\xB3.dat",
      "CONIN$",
      "conout$.txt",
      "data/CONIN$/a",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Extract({Named(name)}, "*"), 0);
    EXPECT_EQ(EventOrder(), (Order{rpArchiveInfo, rpMemberStart, zrWriteError, rpArchiveDone}));
    EXPECT_TRUE(fs::is_empty(dest()));
  }
  const char* const accepted[] = {"COM0.txt",  "CONSOLE.txt", "con-x.txt", "LPT10",    ".hidden",
                                  "a/./b.txt", " lead.txt",   "x.y.z",     "COM\xB9x", "CONIN"};
  for (const char* name : accepted) {
    SCOPED_TRACE(name);
    fs::remove_all(dest());
    EXPECT_EQ(Extract({Named(name)}, "*"), 1);
  }
}

}  // namespace
