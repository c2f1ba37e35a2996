// The kit check: the manifest and the archive read as an installation reads them, and every
// way in which that installation would fail or go wrong.
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "fileservices/Errors.h"
#include "installfiles/InstallFiles.h"
#include "kit/Kit.h"
#include "kit/KitText.h"
#include "platform/os/InOutError.h"
#include "platform/os/Os.h"
#include "unzip/Unzip.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

// One entry of the archive's central directory, copied in ReadArchive; headerOffset is the value
// Decode passes to the engine to extract this member.
struct Member {
  std::string name;  // as the directory reader gives it: '\' separators
  std::uint16_t method = 0;
  std::uint64_t size = 0;
  std::int64_t headerOffset = 0;
  // A name ending in '\' is a folder entry. An empty name is not a folder, so it still goes to
  // InvalidNameReason, which reports it as empty.
  bool IsFolder() const { return !name.empty() && name.back() == '\\'; }
};

struct ManifestLine {
  int number = 0;  // 1-based line number in files.qor
  std::string text;
};

// Pluralises by count: Count(1, "member") gives "1 member", Count(0, "member") gives "0 members"
// and Count(3, "byte") gives "3 bytes".
std::string Count(std::uint64_t count, const std::string& thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Names of the compression methods of the ZIP application note (APPNOTE.TXT, 4.4.5) that kits
// are likely to meet.
std::string MethodName(std::uint16_t method) {
  static const std::map<std::uint16_t, const char*> kNames = {
      {0, "stored"},  {1, "shrunk"},     {2, "reduced"},  {3, "reduced"},   {4, "reduced"},
      {5, "reduced"}, {6, "imploded"},   {8, "deflated"}, {9, "deflate64"}, {12, "bzip2"},
      {14, "LZMA"},   {93, "Zstandard"}, {95, "xz"},      {98, "PPMd"},     {99, "AES-encrypted"},
  };
  const auto found = kNames.find(method);
  // A method found in the table is shown with its name, for example 14 gives "14 (LZMA)"; a method
  // missing from the table, such as 7, gives "7 (unknown)".
  return std::to_string(method) + " (" + (found != kNames.end() ? found->second : "unknown") + ")";
}

// What a failed member extraction means, by the engine's result code.
std::string ExtractionFailure(std::int32_t code, const Member& member) {
  // Maps the engine's result codes to a reason that follows "fails to extract: "; any code not
  // listed is shown by its number.
  switch (code) {
    case unzip::zrCrcMismatch:
      return "its data does not match its CRC-32";
    case unzip::zrUnsupportedMethod:
      return "it is compressed with method " + MethodName(member.method) +
             ", which the installer cannot read (it reads stored, shrunk, imploded, deflated and "
             "Deflate64)";
    case unzip::zrEncrypted:
      return "it is encrypted";
    case unzip::zrBadData:
      return "its compressed data is damaged";
    case unzip::zrReadError:
      return "its data runs past the end of the archive";
    case unzip::zrWriteError:
      return "the installer could not write it";
    default:
      return "the engine gives result code " + std::to_string(code);
  }
}

// A one-shot object: the two readers fill lines_, members_, directory_, total_ and required_, and
// the later checks only read them while adding faults to report_.
class Checker {
 public:
  explicit Checker(const fs::path& kitFolder)
      : kitFolder_(kitFolder),
        manifestPath_(WindowsForm(kitFolder / "files.qor")),
        archivePath_(WindowsForm(kitFolder / "vt2qor.zip")) {}

  // Both readers run before any check, so a kit missing both files gets both faults. Each check
  // then runs only when the data it needs was read. CheckSpace depends on required_ as well, and
  // that is set only when the manifest's figure was accepted. CheckPrograms needs neither file.
  CheckReport Run() {
    const bool manifestRead = ReadManifest();
    const bool archiveRead = ReadArchive();
    if (manifestRead) CheckLines();
    if (archiveRead) CheckMembers();
    if (manifestRead && archiveRead) MatchLinesAndMembers();
    if (archiveRead) CheckSpace();
    CheckPrograms();
    // The summary counts whatever the readers collected, so a file that is missing or unreadable
    // adds 0 to the counts, or only the part read before the error.
    report_.summary = Count(members_.size(), "member") + ", " + Count(lines_.size(), "file line") +
                      ", " + Count(total_, "byte") + " uncompressed";
    if (required_) report_.summary += ", space figure " + std::to_string(*required_);
    return report_;
  }

 private:
  void Fault(std::string text) { report_.faults.push_back(std::move(text)); }

  bool ReadManifest() {
    if (!plat::Exists(manifestPath_)) {
      Fault("files.qor is missing");
      return false;
    }
    std::string first;
    try {
      installfiles::TextFileReader reader(manifestPath_);
      first = reader.ReadLine();
      for (int number = 2; !reader.Eof(); ++number) lines_.push_back({number, reader.ReadLine()});
    } catch (const plat::EInOutError& error) {
      Fault(std::string("files.qor cannot be read: ") + plat::Cp1252ToUtf8(error.what()));
      return false;
    }
    // The figure is checked only after the whole file has been read without an I/O error.
    CheckSpaceFigure(first);
    return true;
  }

  // The installer reads the figure in the user's locale: with a decimal point on one system and
  // a comma on another, a figure that is not a whole number reads differently or not at all.
  void CheckSpaceFigure(const std::string& first) {
    // The figure is parsed twice, once for each decimal separator; a conversion error leaves that
    // reading empty, and the two outcomes are then compared.
    std::optional<std::int64_t> withPoint, withComma;
    try {
      withPoint = installfiles::ParseRequiredSpace(first, '.');
    } catch (const fileservices::EConvertError&) {
    }
    try {
      withComma = installfiles::ParseRequiredSpace(first, ',');
    } catch (const fileservices::EConvertError&) {
    }
    if (!withPoint && !withComma) {
      std::string fault = "files.qor line 1: the space figure " + Quoted(first) +
                          " is not a number, so every installation stops with a conversion error";
      if (first.find('\n') != std::string::npos)
        fault += " (the file's lines end in LF alone; the installer needs CR LF)";
      Fault(fault);
    } else if (withPoint != withComma) {
      Fault("files.qor line 1: the space figure " + Quoted(first) +
            " reads differently with a decimal point and a decimal comma; write whole bytes");
    } else {
      // Reached only when both readings succeeded and agree, because the case where both failed
      // was handled above.
      required_ = withPoint;
    }
  }

  bool ReadArchive() {
    if (!plat::Exists(archivePath_)) {
      Fault("vt2qor.zip is missing");
      return false;
    }
    // A quick signature check runs before the directory scan, so that a file which is not a ZIP
    // archive gets its own message rather than a bare result code.
    if (!unzip::IsZipArchive(archivePath_.c_str())) {
      Fault("vt2qor.zip is not a ZIP archive: it does not begin with a local file header");
      return false;
    }
    try {
      unzip::DirectoryScan scan;
      std::int32_t result = unzip::OpenDirectory(archivePath_.c_str(), scan);
      if (result != unzip::zrOk) {
        Fault("vt2qor.zip: its central directory cannot be read (result code " +
              std::to_string(result) + ")");
        return false;
      }
      // OpenDirectory leaves the first entry in scan. The loop records that entry, then each one
      // NextDirectoryEntry fetches, until a result other than zrOk ends the list.
      for (; result == unzip::zrOk; result = unzip::NextDirectoryEntry(scan)) {
        members_.push_back(
            {scan.Name, scan.Method, static_cast<std::uint64_t>(scan.Size), scan.HeaderOffset});
        // directory_ receives the same entries so that matching can use the installer's own name
        // lookup. It is sealed once every entry has been added, and only then does
        // MatchLinesAndMembers search it.
        directory_.Add(scan, scan.Name);
        // The sum of the uncompressed sizes; CheckSpace compares the space figure against it.
        total_ += static_cast<std::uint64_t>(scan.Size);
      }
      unzip::CloseDirectory(scan);
      directory_.Seal();
    } catch (const plat::EInOutError& error) {
      Fault(std::string("vt2qor.zip cannot be read: ") + plat::Cp1252ToUtf8(error.what()));
      return false;
    }
    return true;
  }

  // The UTF-8 test applies only to lines that pass the name rule, so each line gets at most one
  // fault here.
  void CheckLines() {
    for (const ManifestLine& line : lines_) {
      const std::string where =
          "files.qor line " + std::to_string(line.number) + " " + Quoted(line.text) + ": ";
      if (const std::string reason = InvalidNameReason(line.text); !reason.empty())
        Fault(where + "the line " + reason);
      else if (LooksLikeUtf8(line.text))
        Fault(where +
              "the line is UTF-8, but the installer reads files.qor as code page 1252 "
              "(Windows-1252)");
    }
  }

  void CheckMembers() {
    // Every member is extracted to the same file inside a scratch folder, and the folder is
    // removed with its contents when scratch goes out of scope.
    ScratchFolder scratch;
    const std::string output = WindowsForm(scratch.path() / "member");
    std::map<std::string, std::set<std::string>> sameFile;  // key: the names that fall on it
    for (const Member& member : members_) {
      const std::string where = "vt2qor.zip member " + Quoted(member.name) + ": ";
      std::string file = member.name;
      // The trailing '\' is dropped before the name check; otherwise a folder entry such as
      // "data\" would be reported for an empty last component.
      if (member.IsFolder()) file.pop_back();
      if (const std::string reason = InvalidNameReason(file); !reason.empty())
        Fault(where + "the name " + reason);
      else if (member.name.size() >= static_cast<std::size_t>(unzip::kMaxPathLength))
        Fault(where + "the name is longer than the " + std::to_string(unzip::kMaxPathLength) +
              " characters the installer takes for a whole path");
      else if (LooksLikeUtf8(member.name))
        Fault(where +
              "the name is UTF-8, but the installer reads names as code page 1252 "
              "(Windows-1252)");
      // Folder entries have no data to decode and cannot clash as files, so they skip both the
      // same-file grouping and extraction.
      if (member.IsFolder()) continue;
      // Names are grouped by the key Windows would use: "Data\A.txt" and "data/a.TXT" both give
      // "DATA\A.TXT", so they land in one set.
      sameFile[SameFileKey(member.name)].insert(member.name);
      // Extraction also runs for members whose name was reported, because the output path does not
      // depend on the name.
      Decode(member, output, where);
    }
    for (const auto& [key, names] : sameFile) {
      if (names.size() < 2) continue;
      std::string list;
      // The names are joined in set order, for example "\"A.TXT\" and \"a.txt\"".
      for (const std::string& name : names) list += (list.empty() ? "" : " and ") + Quoted(name);
      Fault("vt2qor.zip members " + list +
            " differ only in case or code page: on Windows they are one file");
    }
  }

  void Decode(const Member& member, const std::string& output, const std::string& where) {
    // A copy is made because the engine takes a writable char pointer to the path.
    std::string path = output;
    try {
      const std::int32_t result =
          unzip::ExtractMember(archivePath_.c_str(), path.data(), member.headerOffset, 0, 0);
      if (result != unzip::zrOk)
        Fault(where + "fails to extract: " + ExtractionFailure(result, member));
    } catch (const plat::EInOutError& error) {
      Fault(where + "fails to extract: " + plat::Cp1252ToUtf8(error.what()));
    }
    // The output file is deleted after each member, whatever the outcome, so that the next member
    // extracts into a fresh file and the scratch folder does not grow.
    plat::DeleteFile(output);
  }

  void MatchLinesAndMembers() {
    // Marks each member that at least one line matched; members never marked are reported at the
    // end.
    std::vector<bool> named(members_.size(), false);
    // A multimap, because several members can share one same-file key; it is used only to point
    // out near misses.
    std::multimap<std::string, std::size_t> bySameFileKey;
    for (std::size_t i = 0; i < members_.size(); ++i)
      bySameFileKey.emplace(SameFileKey(members_[i].name), i);
    std::vector<std::uint32_t> matches;
    for (const ManifestLine& line : lines_) {
      if (!InvalidNameReason(line.text).empty()) continue;  // reported as it is
      const std::string where =
          "files.qor line " + std::to_string(line.number) + " " + Quoted(line.text) + ": ";
      // The installer's own lookup, as extraction by name does it for the line.
      directory_.FindMatches(line.text.c_str(), matches);
      for (const std::uint32_t i : matches) named[i] = true;
      if (matches.empty()) {
        std::string fault = where + "matches no member of vt2qor.zip";
        // For a line with no match, any member that falls on the same key is named, since it
        // differs from the line only in case or code page.
        const auto [first, last] = bySameFileKey.equal_range(SameFileKey(line.text));
        for (auto at = first; at != last; ++at)
          fault += " (member " + Quoted(members_[at->second].name) +
                   " differs only in case or code page)";
        Fault(fault);
      } else if (matches.size() > 1) {
        Fault(where + "matches " + std::to_string(matches.size()) +
              " members; each is extracted over the one before");
      }
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
      // Folder entries are not reported, because no line needs to name a folder.
      if (!named[i] && !members_[i].IsFolder())
        Fault("vt2qor.zip member " + Quoted(members_[i].name) +
              ": no line of files.qor names it, so it is never installed");
    }
  }

  void CheckSpace() {
    // Applies only when a figure was accepted. For example, a figure of 1000 against members of
    // 600 and 500 bytes (total_ 1100) is reported.
    if (required_ && *required_ < static_cast<std::int64_t>(total_))
      Fault("files.qor line 1: the space figure " + std::to_string(*required_) + " is below the " +
            std::to_string(total_) + " bytes the archive's members take uncompressed");
  }

  // Each program under its kit name is the program for its system; the required ones are there.
  void CheckPrograms() {
    // A missing optional program is no fault. A present file whose header gives another kind, or
    // no recognisable kind at all (an empty optional compares unequal), is reported.
    for (const KitProgram& program : KitPrograms()) {
      const fs::path file = kitFolder_ / program.fileName;
      if (!fs::exists(file)) {
        if (program.required)
          Fault(std::string(program.fileName) + " is missing: players on " + program.system +
                " have no installer to start");
      } else if (ProgramKindOf(file) != program.kind) {
        Fault(std::string(program.fileName) + " is not the installer program for " +
              program.system);
      }
    }
  }

  fs::path kitFolder_;
  std::string manifestPath_;
  std::string archivePath_;
  std::vector<ManifestLine> lines_;
  std::vector<Member> members_;
  unzip::ArchiveDirectory directory_;  // the members as extraction by name looks them up
  std::uint64_t total_ = 0;
  // Empty when the figure could not be read or read differently by separator.
  std::optional<std::int64_t> required_;
  CheckReport report_;
};

}  // namespace

// Each call builds a fresh Checker, so no state carries over from one kit to the next.
CheckReport CheckKit(const fs::path& kitFolder) {
  return Checker(kitFolder).Run();
}

}  // namespace kit
