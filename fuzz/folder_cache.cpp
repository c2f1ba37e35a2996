// Fuzz target: the layer's kept folder listings against a fresh look at the disk.
//
// Each input is a program of operations on a small tree whose names differ in case only ("a",
// "A", "b", "B", a-umlaut, A-umlaut): the layer's own (create, create new, delete, move, make and
// remove a folder) and direct system calls behind its back (create, unlink, rmdir, rename, name
// exchange, mkdir). After each operation the layer's resolution of paths, its existence test,
// and where its operations acted, are checked against a resolver written here the plain way:
// every component looked up on the disk, a whole folder read when the exact name is missing.
// The first byte chooses how the cache is set: with or without the kernel's change feed, and
// with room for a few folders only, so that listings are evicted all the time.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/os/Cp1252.h"
#include "platform/os/FolderCache.h"
#include "platform/os/FolderListing.h"
#include "platform/os/Os.h"

namespace {

namespace fs = std::filesystem;

using os_fuzz::Require;
using os_fuzz::Upper;

const os_fuzz::ScratchFolder& TheScratch() {
  static const os_fuzz::ScratchFolder scratch("vt2-fuzz-cache");
  return scratch;
}

// Names that collide without regard to case, in code page 1252.
constexpr std::string_view kNames[] = {"a", "A", "b", "B", "\xE4", "\xC4"};

// The plain resolver: the name as given when lstat finds it, else the lowest in byte order of
// the folder's names that equal it without regard to case; nothing below a missing component.
std::string Reference(const std::vector<std::string_view>& parts) {
  std::string native = TheScratch().Native().string();
  bool lookingUp = true;
  for (const std::string_view part : parts) {
    std::string name = plat::Cp1252ToUtf8(part);
    struct stat st {};
    if (lookingUp && lstat((native + "/" + name).c_str(), &st) != 0) {
      std::optional<std::string> best;
      if (DIR* dir = opendir(native.c_str())) {
        while (const dirent* entry = readdir(dir)) {
          const std::string cp1252 = plat::Utf8ToCp1252(entry->d_name);
          if (plat::Cp1252ToUtf8(cp1252) != entry->d_name) continue;  // not held whole
          if (Upper(cp1252) != Upper(part)) continue;
          if (!best || entry->d_name < *best) best = entry->d_name;
        }
        closedir(dir);
      }
      if (best) {
        name = *best;
      } else {
        lookingUp = false;
      }
    }
    native += "/" + name;
  }
  return native;
}

bool ExistsOnDisk(const std::string& native) {
  struct stat st {};
  return lstat(native.c_str(), &st) == 0;
}

// Reads the program's bytes; past the end every read gives 0.
class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

  // One to three components below the scratch folder, each a colliding name.
  std::vector<std::string_view> Path() {
    const std::uint8_t byte = Next();
    std::vector<std::string_view> parts;
    for (int depth = 0; depth <= byte % 3; ++depth) {
      parts.push_back(kNames[(byte / 3 + depth * 5 + Next()) % std::size(kNames)]);
    }
    return parts;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string WindowsForm(const std::vector<std::string_view>& parts) {
  std::string path = TheScratch().Windows();
  for (const std::string_view part : parts) path += "\\" + std::string(part);
  return path;
}

std::string NativeAsGiven(const std::vector<std::string_view>& parts) {
  std::string path = TheScratch().Native().string();
  for (const std::string_view part : parts) path += "/" + plat::Cp1252ToUtf8(part);
  return path;
}

// The layer's view of a path agrees with the plain resolver's.
void Check(const std::vector<std::string_view>& parts) {
  const std::string expected = Reference(parts);
  std::string native;
  Require(plat::ResolvePath(WindowsForm(parts), native) == plat::kOk);
  Require(native == expected);
  Require(plat::Exists(WindowsForm(parts)) == ExistsOnDisk(expected));
}

void RunLayerOperation(std::uint8_t op, Program& program) {
  const std::vector<std::string_view> path = program.Path();
  const std::string target = Reference(path);
  const bool existed = ExistsOnDisk(target);
  plat::File file;
  switch (op) {
    case 0:
    case 1: {
      const auto access = op == 0 ? plat::File::Access::Create : plat::File::Access::CreateNew;
      const plat::ErrorCode result = file.Open(WindowsForm(path), access);
      file.Close();
      // It acted where the exact answer pointed: the name there, or a new one with the case given.
      if (result == plat::kOk) Require(ExistsOnDisk(target) && (op == 0 || !existed));
      if (op == 1 && existed) Require(result != plat::kOk);
      break;
    }
    case 2:
      if (plat::DeleteFile(WindowsForm(path)) == plat::kOk)
        Require(existed && !ExistsOnDisk(target));
      break;
    case 3: {
      const std::vector<std::string_view> to = program.Path();
      const std::string toTarget = Reference(to);
      const bool toExisted = ExistsOnDisk(toTarget);
      if (plat::MoveFile(WindowsForm(path), WindowsForm(to)) == plat::kOk) {
        Require(existed && !toExisted && ExistsOnDisk(toTarget) && !ExistsOnDisk(target));
      }
      break;
    }
    case 4:
      if (plat::CreateFolder(WindowsForm(path)) == plat::kOk)
        Require(!existed && ExistsOnDisk(target));
      break;
    default:
      if (plat::RemoveFolder(WindowsForm(path)) == plat::kOk)
        Require(existed && !ExistsOnDisk(target));
      break;
  }
  Check(path);
}

// A change behind the layer's back, with the names exactly as given; failures do not matter.
void RunDirectCall(std::uint8_t op, Program& program) {
  const std::string path = NativeAsGiven(program.Path());
  switch (op) {
    case 0: {
      const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      break;
    }
    case 1:
      ::unlink(path.c_str());
      break;
    case 2:
      ::rmdir(path.c_str());
      break;
    case 3:
      ::rename(path.c_str(), NativeAsGiven(program.Path()).c_str());
      break;
    case 4:
      renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, NativeAsGiven(program.Path()).c_str(),
                RENAME_EXCHANGE);
      break;
    default:
      ::mkdir(path.c_str(), 0755);
      break;
  }
}

void EmptyTheScratch() {
  for (const auto& entry : fs::directory_iterator(TheScratch().Native())) fs::remove_all(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 256) return 0;
  Program program(data, size);
  const std::uint8_t mode = program.Next();
  static int currentMode = -1;
  if ((mode & 3) != currentMode) {
    currentMode = mode & 3;
    plat::detail::FolderCacheSettings settings;
    settings.watch = (mode & 1) != 0;
    if (mode & 2) {
      settings.folders = 3;
      settings.bytes = 5 * plat::detail::NameWeight("a");
    }
    plat::detail::SetFolderCacheSettings(settings);
  }
  // The tree left by the last input is removed behind the layer's back, whose listings of it
  // (kept or not) must not outlive it.
  EmptyTheScratch();
  while (program.More()) {
    const std::uint8_t op = program.Next();
    if (op < 128) {
      RunLayerOperation(op % 6, program);
    } else if (op < 224) {
      RunDirectCall(op % 6, program);
    } else {
      Check(program.Path());
    }
  }
  return 0;
}
