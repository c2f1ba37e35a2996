// Fuzz target: the walk by folder handle (plat::Folder) in a destination that holds links, while
// the folders and links on its way are swapped behind its back.
//
// Each input is a program of operations on a destination that holds a folder "a", a link "b" to
// a folder outside it, a link "c" to a read-only file outside, and a file "f". The layer's own
// operations act through folders held open from the destination down (enter a child, made where
// missing; make a file; make a replacement and put it in place over a name; discard it; set a
// folder's attributes; go back up), and direct system calls play another process: two names
// trade places, a folder is moved away and a link to the outside put in its name, a link is
// removed. Whatever the program, nothing outside the destination may change: the folder's
// names, the file's bytes and mode, and the folder's own mode.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/os/Os.h"

namespace {

namespace fs = std::filesystem;

using os_fuzz::Require;

const os_fuzz::ScratchFolder& TheScratch() {
  static const os_fuzz::ScratchFolder scratch("vt2-fuzz-walk");
  return scratch;
}

// The names the program uses, in any case: the destination's own, and new ones.
constexpr std::string_view kNames[] = {"a", "A", "b", "B", "c", "f", "new", "x.txt"};

constexpr char kVictimBytes[] = "kept as it was";

fs::path Outside() {
  return TheScratch().Native() / "outside";
}

fs::path Destination() {
  return TheScratch().Native() / "dest";
}

void MakeTree() {
  std::error_code ignored;
  fs::remove_all(Destination(), ignored);
  fs::create_directories(Destination() / "a");
  fs::create_directory_symlink(Outside(), Destination() / "b");
  fs::create_symlink(Outside() / "victim.txt", Destination() / "c");
  std::FILE* file = std::fopen((Destination() / "f").c_str(), "wb");
  Require(file != nullptr);
  std::fclose(file);
}

void MakeOutside() {
  if (fs::exists(Outside())) return;
  fs::create_directory(Outside());
  std::FILE* file = std::fopen((Outside() / "victim.txt").c_str(), "wb");
  Require(file != nullptr &&
          std::fwrite(kVictimBytes, 1, sizeof kVictimBytes, file) == sizeof kVictimBytes);
  std::fclose(file);
  fs::permissions(Outside() / "victim.txt", fs::perms::owner_read);
  fs::permissions(Outside(), fs::perms::owner_all);
}

bool OutsideUntouched() {
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(Outside())) {
    if (entry.path().filename() != "victim.txt") return false;
    ++entries;
  }
  struct stat folder {};
  struct stat victim {};
  if (entries != 1 || lstat(Outside().c_str(), &folder) != 0 ||
      lstat((Outside() / "victim.txt").c_str(), &victim) != 0) {
    return false;
  }
  if ((folder.st_mode & 07777) != 0700 || !S_ISREG(victim.st_mode) ||
      (victim.st_mode & 07777) != 0400) {
    return false;
  }
  char bytes[sizeof kVictimBytes + 1] = {};
  std::FILE* file = std::fopen((Outside() / "victim.txt").c_str(), "rb");
  if (file == nullptr) return false;
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return got == sizeof kVictimBytes && std::memcmp(bytes, kVictimBytes, got) == 0;
}

// Another process at work in the destination: by direct system calls, on names of its top
// folder, so that a folder held open may be moved away or have a link put in its name.
void BehindTheBack(std::uint8_t what, std::string_view first, std::string_view second) {
  const std::string one = (Destination() / std::string(first)).string();
  const std::string two = (Destination() / std::string(second)).string();
  switch (what % 4) {
    case 0:
      renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, two.c_str(), RENAME_EXCHANGE);
      break;
    case 1:
      // A folder moved away, and a link to the outside in its name.
      if (rename(one.c_str(), (one + ".away").c_str()) == 0) {
        symlink(Outside().c_str(), one.c_str());
      }
      break;
    case 2:
      unlink(one.c_str());
      break;
    default:
      symlink(Outside().c_str(), one.c_str());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  MakeOutside();
  MakeTree();
  std::vector<plat::Folder> path(1);  // the folders held open, the destination first
  Require(path[0].Open(TheScratch().Windows() + "\\dest") == plat::kOk);
  plat::File file;
  plat::MadeFile made;
  bool replacement = false;
  std::size_t madeIn = 0;  // the folder of path that made the file
  for (std::size_t at = 0; at + 1 < size; at += 2) {
    const std::uint8_t operation = data[at] & 7;
    const std::string_view name = kNames[data[at + 1] % std::size(kNames)];
    const std::string_view other = kNames[(data[at + 1] >> 3) % std::size(kNames)];
    if (made.IsSet() && madeIn >= path.size()) {
      file.Close();
      made = plat::MadeFile();
    }
    switch (operation) {
      case 0: {
        plat::Folder child;
        if (path.back().OpenChild(name, (data[at] & 8) != 0, child) == plat::kOk &&
            path.size() < 8) {
          path.push_back(std::move(child));
        }
        break;
      }
      case 1:
      case 2:
        if (made.IsSet()) break;
        replacement = operation == 2;
        if ((replacement ? path.back().CreateReplacement(name, file, made)
                         : path.back().CreateNew(name, file, made)) == plat::kOk) {
          std::uint32_t put = 0;
          file.Write("written", 7, put);
          madeIn = path.size() - 1;
        }
        break;
      case 3:
        if (made.IsSet()) {
          file.SetAttributes((data[at] & 8) != 0 ? plat::kAttrReadOnly : 0);
          file.Close();
          if (replacement) path[madeIn].PutInPlace(made, name);
          made = plat::MadeFile();
        }
        break;
      case 4:
        if (made.IsSet()) {
          path[madeIn].Discard(file, made);
          made = plat::MadeFile();
        }
        break;
      case 5:
        path.back().SetAttributes((data[at] & 8) != 0 ? plat::kAttrReadOnly : 0);
        break;
      case 6:
        if (path.size() > 1) path.pop_back();
        break;
      default:
        BehindTheBack(data[at] >> 3, name, other);
        break;
    }
  }
  file.Close();
  path.clear();
  Require(OutsideUntouched());
  return 0;
}
