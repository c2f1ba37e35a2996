// The kit maker, and both programs end to end: a kit made from a folder of add-on files passes
// its own check and installs and uninstalls through the installer; the help of each command;
// the exit codes.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>

#include "kit/Kit.h"
#include "tests/app/frontend_fixture.h"
#include "tests/kit/KitFolders.h"
#include "tests/support/Command.h"

namespace kit_test {
namespace {

namespace fs = std::filesystem;
using testing_support::CommandResult;
using testing_support::RunCommand;
using testing_support::ShellQuoted;

// Every file below a folder, by its '/'-separated path, with its contents. lowerCase: names in
// lower case, to look up the add-on's files as the game finds them (a file the installation
// writes takes the manifest's spelling, inside folders spelt otherwise); folders are compared
// with their names as the disk has them.
std::map<std::string, std::string> Files(const fs::path& folder, bool lowerCase = false) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    const std::vector<std::uint8_t> bytes = testing_support::ReadAll(item.path());
    std::string name = fs::relative(item.path(), folder).generic_string();
    if (lowerCase)
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    files[name] = std::string(bytes.begin(), bytes.end());
  }
  return files;
}

CommandResult Kit(const std::string& arguments) {
  return RunCommand(ShellQuoted(VT2_QORKIT) + " " + arguments);
}

TEST(KitTool, AKitItMakesPassesItsCheckAndInstallsThroughTheInstaller) {
  testing_support::TempDir temp;
  const fs::path source = temp / "quelle", kit = temp / "kit", game = temp / "spiel";
  const std::string large(300000, 'q');
  WriteFiles(source, {{"Data/Maps/karte01.map", "neue Karte"},
                      {"Data/Maps/gro\xC3\x9F.map", large},
                      {"Qorvane/leer.txt", ""},
                      {"Intro.txt", "Willkommen"},
                      {"readme.htm", "<html>Qorvane</html>"},
                      {".git/config", "not for the kit"}});
  WriteFiles(game, {{"DATA/MAPS/KARTE01.MAP", "alte Karte"}});
  frontend_test::WriteExecutable(game / "vt2.exe", frontend_test::kReleaseSize);
  const auto gameBefore = Files(game);

  // The Linux program from beside the tool, the Windows programs named on the command line.
  WriteProgramStub(temp / "win64.bin", kit::ProgramKind::Windows64);
  WriteProgramStub(temp / "win32.bin", kit::ProgramKind::Windows32);
  const CommandResult made =
      Kit("make --program " + ShellQuoted(temp / "win64.bin") + " --program " +
          ShellQuoted(temp / "win32.bin") + " " + ShellQuoted(source) + " " + ShellQuoted(kit));
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  EXPECT_NE(made.out.find(kit.string() + ": sound (4 members, 4 file lines, 300020 bytes"),
            std::string::npos)
      << made.out;
  // The files sorted without regard to case, in code page 1252, and a figure in whole clusters.
  EXPECT_EQ(Files(kit)["files.qor"],
            std::to_string(303104 + 2 * 4096) +
                "\r\nData\\Maps\\gro\xDF.map\r\nData\\Maps\\karte01.map\r\nIntro.txt\r\n"
                "Qorvane\\leer.txt\r\n");
  EXPECT_EQ(Files(kit)["readme.htm"], "<html>Qorvane</html>");
  EXPECT_EQ(Files(kit)["vt2_qor"], Files(fs::path(VT2_PROGRAM).parent_path())["vt2_qor"]);
  EXPECT_EQ(Files(kit)["vt2_qor.exe"], Files(temp.path())["win64.bin"]);
  EXPECT_EQ(Files(kit)["vt2_qor32.exe"], Files(temp.path())["win32.bin"]);

  const CommandResult checked = Kit("check " + ShellQuoted(kit));
  EXPECT_EQ(checked.exitCode, 0) << checked.out;

  const std::string installer = ShellQuoted(kit / "vt2_qor");
  const CommandResult installed =
      RunCommand(installer + " --install " + ShellQuoted(game / "vt2.exe"));
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  auto gameAfter = Files(game, true);
  EXPECT_EQ(gameAfter["data/maps/karte01.map"], "neue Karte");
  EXPECT_EQ(gameAfter["data/maps/gro\xC3\x9F.map"], large);
  EXPECT_EQ(gameAfter["intro.txt"], "Willkommen");
  EXPECT_EQ(gameAfter["qorvane/leer.txt"], "");
  EXPECT_EQ(gameAfter["qorbackup/data/maps/karte01.map"], "alte Karte");

  const CommandResult uninstalled = RunCommand(installer + " --uninstall");
  ASSERT_EQ(uninstalled.exitCode, 0) << uninstalled.out << uninstalled.err;
  EXPECT_EQ(Files(game), gameBefore);
}

TEST(KitTool, RefusesASourceThatWouldNotInstallBeforeWritingAnything) {
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;
  } cases[] = {
      {"a character Windows forbids",
       {{"a:b.txt", "x"}},
       "the name holds the character ':', which Windows forbids in names"},
      {"a device name", {{"Data/aux.txt", "x"}}, "the name uses the device name 'aux.txt'"},
      {"a trailing dot",
       {{"ende.", "x"}},
       "the name has a name ending in a dot or a space, which Windows drops"},
      {"names that differ only in case",
       {{"Data/A.txt", "1"}, {"Data/a.txt", "2"}},
       "differs only in case from"},
      {"a name beyond code page 1252",
       {{"\xE6\x97\xA5\xE6\x9C\xAC.txt", "x"}},
       "the name has characters that code page 1252 (Windows-1252) cannot hold"},
      {"nothing to install", {{".hidden", "x"}}, "holds no files to install"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::TempDir temp;
    WriteFiles(temp / "quelle", c.files);
    WriteProgramStub(temp / "win64.bin", kit::ProgramKind::Windows64);
    const CommandResult made = Kit("make --program " + ShellQuoted(temp / "win64.bin") + " " +
                                   ShellQuoted(temp / "quelle") + " " + ShellQuoted(temp / "kit"));
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_NE(made.err.find(c.message), std::string::npos) << made.err;
    EXPECT_FALSE(fs::exists(temp / "kit" / "vt2qor.zip"));
  }
}

TEST(KitTool, MakesAKitOnlyWithTheLinuxAndTheWindowsProgram) {
  testing_support::TempDir temp;
  WriteFiles(temp / "quelle", {{"a.txt", "x"}});
  const fs::path linuxProgram = VT2_PROGRAM, windowsProgram = temp / "vt2_qor.exe",
                 windows32Program = temp / "32.exe";
  WriteProgramStub(windowsProgram, kit::ProgramKind::Windows64);
  WriteProgramStub(windows32Program, kit::ProgramKind::Windows32);
  testing_support::WriteAll(temp / "text.exe", "MZ and then text");
  const struct {
    const char* label;
    std::vector<fs::path> programs;
    std::string message;
  } cases[] = {
      {"no Windows program",
       {linuxProgram, windows32Program},
       "the installer for Windows (x86-64) (vt2_qor.exe) is missing"},
      {"no Linux program",
       {windowsProgram},
       "the installer for Linux (x86-64) (vt2_qor) is missing"},
      {"a file that is no program",
       {linuxProgram, windowsProgram, temp / "text.exe"},
       "text.exe is no installer program"},
      {"two of a kind",
       {linuxProgram, windowsProgram, windowsProgram},
       "are both the program for Windows (x86-64)"},
      {"a program that is not there",
       {linuxProgram, windowsProgram, temp / "gone.exe"},
       "gone.exe is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      kit::MakeKit(temp / "quelle", temp / "kit", c.programs);
      ADD_FAILURE() << "made";
    } catch (const kit::KitError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(temp / "kit"));
  }
  EXPECT_THROW(
      kit::MakeKit(temp / "quelle", temp / "quelle" / "kit", {linuxProgram, windowsProgram}),
      kit::KitError);
  // The 32-bit Windows program is one a kit may go without.
  kit::MakeKit(temp / "quelle", temp / "kit", {windowsProgram, linuxProgram});
  EXPECT_TRUE(fs::exists(temp / "kit" / "vt2_qor"));
  EXPECT_TRUE(fs::exists(temp / "kit" / "vt2_qor.exe"));
  EXPECT_FALSE(fs::exists(temp / "kit" / "vt2_qor32.exe"));
  EXPECT_EQ(kit::ProgramKindOf(linuxProgram), kit::ProgramKind::Linux);
}

TEST(KitTool, CheckReportsFaultsWithExitCodeOne) {
  testing_support::TempDir kit;
  WriteKit(kit.path(), "1000\r\na.dat\r\n", {testing_support::StoredMember("b.dat", "b")});
  const CommandResult checked = Kit("check " + ShellQuoted(kit.path()));
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_EQ(checked.out,
            "fault: files.qor line 2 \"a.dat\": matches no member of vt2qor.zip\n"
            "fault: vt2qor.zip member \"b.dat\": no line of files.qor names it, so it is never "
            "installed\n" +
                kit.str() +
                ": 2 faults (1 member, 1 file line, 1 byte uncompressed, space "
                "figure 1000)\n");
}

TEST(KitTool, HelpOnEachCommandAndUsageErrors) {
  const struct {
    const char* arguments;
    int exitCode;
    const char* firstLine;  // of standard output for help, of standard error for usage errors
  } cases[] = {
      {"--help", 0, "Usage: vt2_qorkit COMMAND ..."},
      {"check --help", 0, "Usage: vt2_qorkit check KIT_FOLDER"},
      {"make --help", 0, "Usage: vt2_qorkit make [--program FILE]... SOURCE_FOLDER KIT_FOLDER"},
      {"", 2, "Usage: vt2_qorkit COMMAND ..."},
      {"verify kit", 2, "Usage: vt2_qorkit COMMAND ..."},
      {"check", 2, "Usage: vt2_qorkit check KIT_FOLDER"},
      {"make only-one", 2, "Usage: vt2_qorkit make [--program FILE]... SOURCE_FOLDER KIT_FOLDER"},
      {"make a b --program", 2,
       "Usage: vt2_qorkit make [--program FILE]... SOURCE_FOLDER KIT_FOLDER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult result = Kit(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    const std::string& text = c.exitCode == 0 ? result.out : result.err;
    EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine);
  }
}

}  // namespace
}  // namespace kit_test
