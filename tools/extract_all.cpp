// Extracts every member of an archive into a folder with the engine, as the installer's
// extraction by name does, and prints the count the engine returns. For measurements of the
// engine and the layer below it (system calls, time) on real archives.
//
// Usage: vt2_extract_all ARCHIVE FOLDER   (Windows-form or native paths)
#include <cstdio>

#include "unzip/Unzip.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE FOLDER\n", argv[0]);
    return 2;
  }
  const int count = unzip::ExtractByName(argv[1], argv[2], "*.*");
  std::printf("%d\n", count);
  return count < 0 ? 1 : 0;
}
