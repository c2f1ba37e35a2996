// Making a kit from a folder of add-on files laid out as they go into the game folder.
#include <algorithm>
#include <cstdint>
#include <map>

#include "kit/ArchiveWriter.h"
#include "kit/Kit.h"
#include "kit/KitText.h"
#include "platform/os/Os.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

// The space figure counts each file in whole clusters of this size, the allocation unit of
// NTFS and of most file systems on disks of today, so that it covers what the files take on
// the disk and not only their bytes.
constexpr std::uint64_t kClusterSize = 4096;

struct SourceFile {
  fs::path path;
  std::string name;  // manifest line: code page 1252, '\' separators
};

bool IsReadme(const fs::path& relative) {
  return relative.has_parent_path() == false && SameFileKey(WindowsForm(relative)) == "README.HTM";
}

bool Hidden(const fs::path& relative) {
  for (const fs::path& part : relative)
    if (part.string().starts_with(".")) return true;
  return false;
}

// The files of the source, sorted without regard to case, each checked to install as named.
std::vector<SourceFile> SourceFiles(const fs::path& source) {
  std::vector<SourceFile> files;
  std::map<std::string, std::string> byKey;  // same-file key -> the first name with it
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(source)) {
    const fs::path relative = fs::relative(item.path(), source);
    if (!item.is_regular_file() || Hidden(relative) || IsReadme(relative)) continue;
    const std::u8string utf8 = relative.u8string();
    const std::string native(utf8.begin(), utf8.end());
    if (plat::Cp1252ToUtf8(plat::Utf8ToCp1252(native)) != native)
      throw KitError(item.path().string() +
                     ": the name has characters that code page 1252 (Windows-1252) cannot hold");
    const std::string name = WindowsForm(relative);
    if (const std::string reason = InvalidNameReason(name); !reason.empty())
      throw KitError(item.path().string() + ": the name " + reason);
    const auto [earlier, added] = byKey.emplace(SameFileKey(name), name);
    if (!added)
      throw KitError(item.path().string() + ": the name differs only in case from " +
                     Quoted(earlier->second) + ", and on Windows they are one file");
    files.push_back({item.path(), name});
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) {
    return SameFileKey(a.name) < SameFileKey(b.name);
  });
  return files;
}

// The programs by kind, each an installer program, none twice, the required ones all there.
std::map<ProgramKind, fs::path> InstallerPrograms(const std::vector<fs::path>& programs) {
  std::map<ProgramKind, fs::path> byKind;
  for (const fs::path& program : programs) {
    if (!fs::is_regular_file(program)) throw KitError(program.string() + " is missing");
    const std::optional<ProgramKind> kind = ProgramKindOf(program);
    if (!kind)
      throw KitError(program.string() +
                     " is no installer program: neither a Linux x86-64 nor a Windows program");
    const auto [earlier, added] = byKind.emplace(*kind, program);
    if (!added)
      throw KitError(program.string() + " and " + earlier->second.string() +
                     " are both the program for " + KitProgramOf(*kind).system);
  }
  for (const KitProgram& program : KitPrograms()) {
    if (program.required && !byKind.contains(program.kind))
      throw KitError(std::string("the installer for ") + program.system + " (" + program.fileName +
                     ") is missing: put it beside vt2_qorkit or name it with --program");
  }
  return byKind;
}

std::string ArchiveName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace

void MakeKit(const fs::path& sourceFolder, const fs::path& kitFolder,
             const std::vector<fs::path>& programs) {
  if (!fs::is_directory(sourceFolder)) throw KitError(sourceFolder.string() + " is no folder");
  const std::map<ProgramKind, fs::path> installers = InstallerPrograms(programs);
  const fs::path source = fs::canonical(sourceFolder);
  fs::create_directories(kitFolder);
  const fs::path kit = fs::canonical(kitFolder);
  if (kit == source || (kit.string() + "/").starts_with(source.string() + "/"))
    throw KitError("the kit folder must not lie inside the source folder");

  const std::vector<SourceFile> files = SourceFiles(source);
  if (files.empty()) throw KitError(source.string() + " holds no files to install");
  std::uint64_t space = 0;
  {
    ArchiveWriter archive(kit / "vt2qor.zip");
    for (const SourceFile& file : files) {
      archive.Add(ArchiveName(file.name), file.path);
      space += (fs::file_size(file.path) + kClusterSize - 1) / kClusterSize * kClusterSize;
    }
    archive.Finish();
  }

  std::string manifest = std::to_string(space) + "\r\n";
  for (const SourceFile& file : files) manifest += file.name + "\r\n";
  std::ofstream out(kit / "files.qor", std::ios::binary | std::ios::trunc);
  out.write(manifest.data(), static_cast<std::streamsize>(manifest.size()));
  out.close();
  if (!out) throw KitError((kit / "files.qor").string() + " cannot be written");

  for (const auto& [kind, program] : installers) {
    const fs::path copy = kit / KitProgramOf(kind).fileName;
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  for (const fs::directory_entry& item : fs::directory_iterator(source))
    if (item.is_regular_file() && IsReadme(item.path().filename()))
      fs::copy_file(item.path(), kit / "readme.htm", fs::copy_options::overwrite_existing);
}

}  // namespace kit
