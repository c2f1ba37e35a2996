// The kit check on a sound kit and on kits broken in every way an installation would meet, and
// the rule that a manifest line or member name must pass.
#include <gtest/gtest.h>

#include <functional>

#include "kit/Kit.h"
#include "tests/kit/KitFolders.h"

namespace kit_test {
namespace {

namespace fs = std::filesystem;
using testing_support::StoredMember;
using testing_support::ZipMember;
using Faults = std::vector<std::string>;

ZipMember With(ZipMember member, const std::function<void(ZipMember&)>& change) {
  change(member);
  return member;
}

const std::vector<ZipMember> kSoundMembers = {StoredMember("Data/a.dat", "add-on a"),
                                              StoredMember("b.dat", "add-on b")};
const std::string kSoundManifest = "1000\r\nData\\a.dat\r\nb.dat\r\n";

TEST(KitCheck, ASoundKitPasses) {
  testing_support::TempDir kit;
  WriteKit(kit.path(), kSoundManifest, kSoundMembers);
  const kit::CheckReport report = kit::CheckKit(kit.path());
  EXPECT_EQ(report.faults, Faults{});
  EXPECT_TRUE(report.Passed());
  EXPECT_EQ(report.summary, "2 members, 2 file lines, 16 bytes uncompressed, space figure 1000");
}

// Archives of other tools as a kit's vt2qor.zip: ZIP64 records of Python's zipfile and bsdtar,
// 7-Zip's Deflate64 (tests/data/zip64); every member extracts.
TEST(KitCheck, ReadsZip64AndDeflate64ArchivesOfOtherTools) {
  const struct {
    const char* archive;
    std::string manifest;
    std::string summary;
  } cases[] = {
      {"python-force-zip64.zip", "40000\r\ndocs\\deflated.txt\r\nstored.txt\r\n",
       "3 members, 2 file lines, 32232 bytes uncompressed, space figure 40000"},
      {"bsdtar-zip64.zip", "40000\r\ndocs\\hello.txt\r\ntext.txt\r\n",
       "3 members, 2 file lines, 16123 bytes uncompressed, space figure 40000"},
      {"7zip-deflate64.zip", "140000\r\nfar.bin\r\ntext.txt\r\n",
       "2 members, 2 file lines, 136116 bytes uncompressed, space figure 140000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    testing_support::TempDir kit;
    WriteKit(kit.path(), c.manifest, {});
    fs::copy_file(testing_support::FixturesDir() / "zip64" / c.archive, kit / "vt2qor.zip",
                  fs::copy_options::overwrite_existing);
    const kit::CheckReport report = kit::CheckKit(kit.path());
    EXPECT_EQ(report.faults, Faults{});
    EXPECT_EQ(report.summary, c.summary);
  }
}

TEST(KitCheck, ReportsEveryFaultAnInstallationWouldMeet) {
  const struct {
    const char* label;
    std::string manifest;
    std::vector<ZipMember> members;
    Faults faults;
  } cases[] = {
      {"a line without its member, a member without its line",
       "1000\r\nData\\a.dat\r\nc.dat\r\n",
       kSoundMembers,
       {"files.qor line 3 \"c.dat\": matches no member of vt2qor.zip",
        "vt2qor.zip member \"b.dat\": no line of files.qor names it, so it is never installed"}},
      {"a name twice in the archive",
       kSoundManifest,
       {StoredMember("Data/a.dat", "one"), StoredMember("b.dat", "b"),
        StoredMember("DATA/A.DAT", "two")},
       {"vt2qor.zip members \"DATA\\A.DAT\" and \"Data\\a.dat\" differ only in case or code "
        "page: on Windows they are one file",
        "files.qor line 2 \"Data\\a.dat\": matches 2 members; each is extracted over the one "
        "before"}},
      {"unsafe and invalid lines",
       "1000\r\nData\\a.dat\r\nb.dat\r\n..\\x.dat\r\nData\\*.dat\r\n\r\nData\\\r\ncon.txt\r\n",
       kSoundMembers,
       {"files.qor line 4 \"..\\x.dat\": the line leaves the game folder (a leading separator "
        "or '..')",
        "files.qor line 5 \"Data\\*.dat\": the line holds the character '*', which Windows "
        "forbids in names",
        "files.qor line 6 \"\": the line is empty",
        "files.qor line 7 \"Data\\\": the line names a folder, not a file",
        "files.qor line 8 \"con.txt\": the line uses the device name 'con.txt'"}},
      {"an unsafe member name",
       kSoundManifest,
       {kSoundMembers[0], kSoundMembers[1], StoredMember("../evil.dat", "x")},
       {"vt2qor.zip member \"..\\evil.dat\": the name leaves the game folder (a leading "
        "separator or '..')",
        "vt2qor.zip member \"..\\evil.dat\": no line of files.qor names it, so it is never "
        "installed"}},
      {"UTF-8 names where the installer reads code page 1252",
       "1000\r\nM\xFCll.txt\r\n",
       {StoredMember("M\xC3\xBCll.txt", "x")},
       {"vt2qor.zip member \"M\xC3\x83\xC2\xBCll.txt\": the name is UTF-8, but the installer "
        "reads names as code page 1252 (Windows-1252)",
        "files.qor line 2 \"M\xC3\xBCll.txt\": matches no member of vt2qor.zip (member "
        "\"M\xC3\x83\xC2\xBCll.txt\" differs only in case or code page)",
        "vt2qor.zip member \"M\xC3\x83\xC2\xBCll.txt\": no line of files.qor names it, so it is "
        "never installed"}},
      {"members that do not extract",
       "1000\r\nData\\a.dat\r\nb.dat\r\nc.dat\r\nd.dat\r\ne.dat\r\nf.dat\r\ng.dat\r\n",
       {With(kSoundMembers[0], [](ZipMember& m) { m.crc = 0x12345678; }),
        With(kSoundMembers[1], [](ZipMember& m) { m.method = 12; }),
        With(StoredMember("c.dat", "c"), [](ZipMember& m) { m.flags = 1; }),
        With(StoredMember("d.dat", "d"),
             [](ZipMember& m) {
               m.method = 8;
               m.data = {0xFF, 0xFF, 0xFF};  // block type 3 does not exist
             }),
        With(StoredMember("e.dat", "e"), [](ZipMember& m) { m.method = 14; }),
        With(StoredMember("f.dat", "f"), [](ZipMember& m) { m.method = 93; }),
        With(StoredMember("g.dat", "g"),
             [](ZipMember& m) {
               m.method = 99;
               m.flags = 1;
             })},
       {"vt2qor.zip member \"Data\\a.dat\": fails to extract: its data does not match its CRC-32",
        "vt2qor.zip member \"b.dat\": fails to extract: it is compressed with method 12 (bzip2), "
        "which the installer cannot read (it reads stored, shrunk, imploded, deflated and "
        "Deflate64)",
        "vt2qor.zip member \"c.dat\": fails to extract: it is encrypted",
        "vt2qor.zip member \"d.dat\": fails to extract: its compressed data is damaged",
        "vt2qor.zip member \"e.dat\": fails to extract: it is compressed with method 14 (LZMA), "
        "which the installer cannot read (it reads stored, shrunk, imploded, deflated and "
        "Deflate64)",
        "vt2qor.zip member \"f.dat\": fails to extract: it is compressed with method 93 "
        "(Zstandard), which the installer cannot read (it reads stored, shrunk, imploded, "
        "deflated and Deflate64)",
        "vt2qor.zip member \"g.dat\": fails to extract: it is compressed with method 99 "
        "(AES-encrypted), which the installer cannot read (it reads stored, shrunk, imploded, "
        "deflated and Deflate64)"}},
      {"a space figure below the total",
       "15\r\nData\\a.dat\r\nb.dat\r\n",
       kSoundMembers,
       {"files.qor line 1: the space figure 15 is below the 16 bytes the archive's members take "
        "uncompressed"}},
      {"a space figure read by locale",
       "1000.5\r\nData\\a.dat\r\nb.dat\r\n",
       kSoundMembers,
       {"files.qor line 1: the space figure \"1000.5\" reads differently with a decimal point "
        "and a decimal comma; write whole bytes"}},
      {"line ends of LF alone",
       "1000\nData\\a.dat\nb.dat\n",
       kSoundMembers,
       {"files.qor line 1: the space figure \"1000\nData\\a.dat\nb.dat\n\" is not a number, so "
        "every installation stops with a conversion error (the file's lines end in LF alone; "
        "the installer needs CR LF)",
        "vt2qor.zip member \"Data\\a.dat\": no line of files.qor names it, so it is never "
        "installed",
        "vt2qor.zip member \"b.dat\": no line of files.qor names it, so it is never installed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::TempDir kit;
    WriteKit(kit.path(), c.manifest, c.members);
    const kit::CheckReport report = kit::CheckKit(kit.path());
    EXPECT_EQ(report.faults, c.faults);
    EXPECT_FALSE(report.Passed());
  }
}

TEST(KitCheck, AMissingOrForeignFileIsAFault) {
  const struct {
    const char* label;
    std::function<void(const fs::path&)> spoil;
    Faults faults;
  } cases[] = {
      {"no manifest",
       [](const fs::path& kit) { fs::remove(kit / "files.qor"); },
       {"files.qor is missing"}},
      {"no archive",
       [](const fs::path& kit) { fs::remove(kit / "vt2qor.zip"); },
       {"vt2qor.zip is missing"}},
      {"a text for an archive",
       [](const fs::path& kit) { testing_support::WriteAll(kit / "vt2qor.zip", "PK but no"); },
       {"vt2qor.zip is not a ZIP archive: it does not begin with a local file header"}},
      {"no central directory",
       [](const fs::path& kit) {
         std::vector<std::uint8_t> bytes = testing_support::ReadAll(kit / "vt2qor.zip");
         bytes.resize(bytes.size() - 22);  // the end record goes
         testing_support::WriteAll(kit / "vt2qor.zip", bytes);
       },
       {"vt2qor.zip: its central directory cannot be read (result code -11)"}},
      {"no Linux program",
       [](const fs::path& kit) { fs::remove(kit / "vt2_qor"); },
       {"vt2_qor is missing: players on Linux (x86-64) have no installer to start"}},
      {"no Windows program",
       [](const fs::path& kit) { fs::remove(kit / "vt2_qor.exe"); },
       {"vt2_qor.exe is missing: players on Windows (x86-64) have no installer to start"}},
      {"the 32-bit Windows program under the 64-bit one's name",
       [](const fs::path& kit) {
         WriteProgramStub(kit / "vt2_qor.exe", kit::ProgramKind::Windows32);
       },
       {"vt2_qor.exe is not the installer program for Windows (x86-64)"}},
      {"a text for the 32-bit Windows program, which a kit may go without",
       [](const fs::path& kit) { testing_support::WriteAll(kit / "vt2_qor32.exe", "MZ text"); },
       {"vt2_qor32.exe is not the installer program for 32-bit Windows (i686)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::TempDir kit;
    WriteKit(kit.path(), kSoundManifest, kSoundMembers);
    c.spoil(kit.path());
    EXPECT_EQ(kit::CheckKit(kit.path()).faults, c.faults);
  }
}

TEST(NameRule, NamesOneFileInsideTheGameFolderThatWindowsCanHold) {
  const struct {
    std::string name;
    const char* reason;  // empty: the name is sound
  } cases[] = {
      {"a.dat", ""},
      {"Data\\Maps\\karte 01.map", ""},
      {"Data/Maps/a.dat", ""},
      {"M\xFCll.txt", ""},
      {"console.txt", ""},
      {"", "is empty"},
      {std::string("a\0b", 3), "holds a NUL byte"},
      {"a\tb", "holds the control character 9"},
      {"a?.dat", "holds the character '?', which Windows forbids in names"},
      {"C:\\a.dat", "holds the character ':', which Windows forbids in names"},
      {"a|b", "holds the character '|', which Windows forbids in names"},
      {"\\a.dat", "leaves the game folder (a leading separator or '..')"},
      {"Data\\..\\..\\a.dat", "leaves the game folder (a leading separator or '..')"},
      {"Data\\", "names a folder, not a file"},
      {"Data\\\\a.dat", "has an empty folder name (two separators in a row)"},
      {".\\a.dat", "has a '.' folder"},
      {"a.dat.", "has a name ending in a dot or a space, which Windows drops"},
      {"Data \\a.dat", "has a name ending in a dot or a space, which Windows drops"},
      {"Data\\LPT1.txt", "uses the device name 'LPT1.txt'"},
      {"aux", "uses the device name 'aux'"},
      {"QorBackup\\a.dat", "names the installer's own backup folder or journal"},
      {"vt2qor.jnl", "names the installer's own backup folder or journal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kit::InvalidNameReason(c.name), c.reason);
  }
}

}  // namespace
}  // namespace kit_test
