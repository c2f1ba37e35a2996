// The kit tool for add-on authors: checks a kit (files.qor and vt2qor.zip beside the installer)
// with the installer's own rules, and makes a kit from a folder of add-on files. The kit is
// read by the installer's own code (its text-file reader and space figure, the extraction
// engine's directory reader, matcher and member extraction); only the writing of archives is
// the tool's own.
//
// Kit texts (manifest lines, member names) are code page 1252 bytes in Windows form, as the
// installer reads them. Messages are English and UTF-8.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Why a manifest line or a member name cannot safely name a file inside the game folder, or an
// empty text when it can: what the installer's line rule refuses (installfiles/InstallFiles.h),
// in its words, and beyond it what a kit must not hold (empty or "." folder names, and names
// the engine refuses on every system).
std::string InvalidNameReason(std::string_view name);

// The installer programs a kit carries beside files.qor and vt2qor.zip: a player starts the one
// for the system at hand.
enum class ProgramKind { Linux, Windows64, Windows32 };
struct KitProgram {
  ProgramKind kind;
  const char* fileName;  // in the kit
  const char* system;    // where a player starts it
  bool required;         // every kit carries it; the 32-bit Windows program where it is built
};
const std::array<KitProgram, 3>& KitPrograms();
const KitProgram& KitProgramOf(ProgramKind kind);
// What the file is by its header: a Linux x86-64 program (ELF), a Windows x86-64 or i686 program
// (PE); std::nullopt for anything else.
std::optional<ProgramKind> ProgramKindOf(const std::filesystem::path& file);

struct CheckReport {
  std::vector<std::string> faults;  // each would make an installation fail or go wrong
  std::string summary;              // what was checked: members, lines, totals
  bool Passed() const { return faults.empty(); }
};

// Reads kitFolder/files.qor and kitFolder/vt2qor.zip and reports every fault an installation
// would meet, and a program of KitPrograms that is required and missing or is not what its name
// says. Every member is extracted once into a scratch folder to prove that it decodes.
CheckReport CheckKit(const std::filesystem::path& kitFolder);

// A kit that cannot be made, with the reason.
class KitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes a kit in kitFolder from the files below sourceFolder: vt2qor.zip (every file deflated,
// named by its path below the source), files.qor (a space figure for the whole, then every
// file), the installer programs under their kit names, and a copy of the source's readme.htm
// when it has one (that file is not packed). Hidden files (names beginning with '.') are left
// out. Raises KitError, before anything is written, when a file's name or size would not
// install, when one of programs is no installer program or two are of one kind, or when a
// required program is missing.
void MakeKit(const std::filesystem::path& sourceFolder, const std::filesystem::path& kitFolder,
             const std::vector<std::filesystem::path>& programs);

// The program: "check KIT_FOLDER", "make [--program FILE]... SOURCE_FOLDER KIT_FOLDER", "--help"
// on each. Writes to out and err; returns the exit code: 0 a sound kit, 1 a kit with faults or
// one that cannot be made, 2 a wrong command line. programPath: this program's file, beside
// which the installer programs are looked for.
int RunKitTool(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
               const std::filesystem::path& programPath);

}  // namespace kit
