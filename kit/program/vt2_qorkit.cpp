// vt2_qorkit: checks and makes kits of the Qorvane installer (see kit/Kit.h).
#include <cstdio>
#include <string>
#include <vector>

#include "kit/Kit.h"
#include "platform/os/Os.h"

int main(int argc, char** argv) {
  std::string program;  // this program's file, native, for the installer beside it
  plat::ResolvePath(plat::ProgramPath(), program);
  return kit::RunKitTool(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr, program);
}
