// The command line of vt2_qorkit.
#include <cstdio>
#include <set>
#include <string>

#include "kit/Kit.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

// The exit codes the help texts promise: a sound kit, a faulty or unmakeable kit, and a wrong
// command line.
constexpr int kSound = 0;
constexpr int kFaulty = 1;
constexpr int kUsage = 2;

const char* const kHelp =
    "Usage: vt2_qorkit COMMAND ...\n"
    "Checks and makes kits of the Qorvane installer: files.qor and vt2qor.zip beside the\n"
    "installer programs (vt2_qor for Linux, vt2_qor.exe for Windows).\n"
    "\n"
    "Commands:\n"
    "  check KIT_FOLDER              report every fault an installation of the kit would meet\n"
    "  make SOURCE_FOLDER KIT_FOLDER make a kit from the add-on's files, then check it\n"
    "\n"
    "\"vt2_qorkit COMMAND --help\" tells more of each. Exit codes: 0 a sound kit, 1 a kit with\n"
    "faults or one that cannot be made, 2 a wrong command line.\n";

const char* const kCheckHelp =
    "Usage: vt2_qorkit check KIT_FOLDER\n"
    "Reads KIT_FOLDER/files.qor and KIT_FOLDER/vt2qor.zip with the installer's own rules and\n"
    "reports every fault an installation would meet:\n"
    "  - a space figure that is not a number, reads differently by locale, or is below the\n"
    "    archive's uncompressed total;\n"
    "  - a manifest line that matches no member or several, and a member no line names;\n"
    "  - an invalid or unsafe line or member name (wildcards, characters Windows forbids, '..',\n"
    "    a leading separator, a folder, device names, a trailing dot or space), UTF-8 text\n"
    "    where the installer reads code page 1252, and names that differ only in case or\n"
    "    code page;\n"
    "  - a member that fails to extract: a compression method the installer cannot read\n"
    "    (it reads stored, shrunk, imploded and deflated), encryption, damaged data or a\n"
    "    wrong CRC-32 (every member is extracted once into a scratch folder);\n"
    "  - a missing installer program (vt2_qor for Linux, vt2_qor.exe for Windows), or one\n"
    "    that is not the program its name says (vt2_qor32.exe, for 32-bit Windows, may be\n"
    "    left out).\n"
    "Exit code 0 when the kit is sound, 1 when anything would fail.\n";

const char* const kMakeHelp =
    "Usage: vt2_qorkit make [--program FILE]... SOURCE_FOLDER KIT_FOLDER\n"
    "Makes a kit in KIT_FOLDER from the files below SOURCE_FOLDER, laid out as they go into\n"
    "the game folder:\n"
    "  - vt2qor.zip, every file deflated and named by its path below the source;\n"
    "  - files.qor, a space figure (each file counted in whole 4096-byte clusters), then every\n"
    "    file, sorted;\n"
    "  - the installer programs: vt2_qor (Linux x86-64), vt2_qor.exe (Windows x86-64) and,\n"
    "    where it is built, vt2_qor32.exe (32-bit Windows, i686);\n"
    "  - a copy of SOURCE_FOLDER/readme.htm when there is one (it is not packed).\n"
    "The programs are those beside vt2_qorkit under these names; --program FILE names one\n"
    "elsewhere, known by its contents, in place of the one beside. Files whose names begin\n"
    "with '.' are left out. A file whose name would not install, or a missing program, stops\n"
    "the command before anything is written. The kit is then checked as by \"check\".\n"
    "Exit code 0 for a sound kit, 1 when it cannot be made or its check finds faults.\n";

void Print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
}

// Prints each fault on its own line, then one summary line; for example, three faults give "KIT: 3
// faults (summary)". Only a passing report returns kSound.
int Check(const fs::path& kitFolder, std::FILE* out) {
  const CheckReport report = CheckKit(kitFolder);
  for (const std::string& fault : report.faults) Print(out, "fault: " + fault + "\n");
  Print(out, kitFolder.string() + ": " +
                 (report.Passed()             ? std::string("sound")
                  : report.faults.size() == 1 ? std::string("1 fault")
                                              : std::to_string(report.faults.size()) + " faults") +
                 " (" + report.summary + ")\n");
  return report.Passed() ? kSound : kFaulty;
}

// Scans every argument, the command included, so "--help" anywhere on the line wins over
// everything else.
bool AsksForHelp(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument == "--help" || argument == "-h") return true;
  return false;
}

int Usage(std::FILE* err, const char* help) {
  Print(err, help);
  return kUsage;
}

}  // namespace

int RunKitTool(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
               const fs::path& programPath) {
  // With no arguments, the general help is printed to err as a usage error.
  if (arguments.empty()) return Usage(err, kHelp);
  const std::string& command = arguments[0];
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  // The help text is chosen from the command first, so "make --help" prints the make help and an
  // unknown command gets the general one.
  const char* help = command == "check" ? kCheckHelp : command == "make" ? kMakeHelp : kHelp;
  // Asking for help prints to out and returns 0, unlike usage errors, which print to err and
  // return 2.
  if (AsksForHelp(arguments)) {
    Print(out, help);
    return kSound;
  }
  // Errors from making or checking, whether KitError or filesystem errors, become a one-line
  // message on err and exit code 1.
  try {
    if (command == "check") {
      if (rest.size() != 1) return Usage(err, kCheckHelp);
      return Check(rest[0], out);
    }
    if (command == "make") {
      std::vector<fs::path> programs;
      std::vector<std::string> folders;
      // "--program" takes the next argument as a program file, and every other argument is a
      // folder. For example, "make --program a.exe src kit" gives programs {a.exe} and folders
      // {src, kit}. A trailing "--program" with no file is a usage error.
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != "--program") {
          folders.push_back(rest[i]);
        } else if (i + 1 < rest.size()) {
          programs.emplace_back(rest[++i]);
        } else {
          return Usage(err, kMakeHelp);
        }
      }
      if (folders.size() != 2) return Usage(err, kMakeHelp);
      // The programs beside the tool, under their kit names, for the kinds the command line
      // does not name.
      std::set<ProgramKind> named;
      // A named file whose kind cannot be recognised adds no kind here and stays in programs, for
      // MakeKit to reject.
      for (const fs::path& program : programs)
        if (const auto kind = ProgramKindOf(program)) named.insert(*kind);
      // Kinds the command line did not name are filled from programs sitting beside the tool under
      // their kit names; a kind with no such file is left for MakeKit to report when it is
      // required.
      for (const KitProgram& program : KitPrograms()) {
        const fs::path beside = programPath.parent_path() / program.fileName;
        if (!named.contains(program.kind) && fs::is_regular_file(beside))
          programs.push_back(beside);
      }
      MakeKit(folders[0], folders[1], programs);
      Print(out, "made " + folders[1] + " from " + folders[0] + "\n");
      // The freshly made kit is checked at once, and the check's result becomes the exit code.
      return Check(folders[1], out);
    }
  } catch (const KitError& error) {
    Print(err, std::string("vt2_qorkit: ") + error.what() + "\n");
    return kFaulty;
  } catch (const fs::filesystem_error& error) {
    Print(err, std::string("vt2_qorkit: ") + error.what() + "\n");
    return kFaulty;
  }
  // Reached only for a command that is neither "check" nor "make".
  return Usage(err, kHelp);
}

}  // namespace kit
