// The kit tool for add-on authors: checks a kit (files.qor and vt2qor.zip beside the installer)
// with the installer's own rules, and makes a kit from a folder of add-on files. The kit is
// read by the installer's own code (its text-file reader and space figure, the extraction
// engine's directory reader, matcher and member extraction); only the writing of archives is
// the tool's own.
//
// Kit texts (manifest lines, member names) are code page 1252 bytes in Windows form, as the
// installer reads them. Messages are English and UTF-8.
#pragma once

#include <cstdio>
#include <filesystem>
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

struct CheckReport {
  std::vector<std::string> faults;  // each would make an installation fail or go wrong
  std::string summary;              // what was checked: members, lines, totals
  bool Passed() const { return faults.empty(); }
};

// Reads kitFolder/files.qor and kitFolder/vt2qor.zip and reports every fault an installation
// would meet. Every member is extracted once into a scratch folder to prove that it decodes.
CheckReport CheckKit(const std::filesystem::path& kitFolder);

// A kit that cannot be made, with the reason.
class KitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes a kit in kitFolder from the files below sourceFolder: vt2qor.zip (every file deflated,
// named by its path below the source), files.qor (a space figure for the whole, then every
// file), a copy of the installer program, and of the source's readme.htm when it has one (that
// file is not packed). Hidden files (names beginning with '.') are left out. Raises KitError
// when a file's name or size would not install, before anything is written.
void MakeKit(const std::filesystem::path& sourceFolder, const std::filesystem::path& kitFolder,
             const std::filesystem::path& installerProgram);

// The program: "check KIT_FOLDER", "make SOURCE_FOLDER KIT_FOLDER", "--help" on each. Writes to
// out and err; returns the exit code: 0 a sound kit, 1 a kit with faults or one that cannot
// be made, 2 a wrong command line. programPath: this program's file, beside which the
// installer program is looked for.
int RunKitTool(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
               const std::filesystem::path& programPath);

}  // namespace kit
