#include "tests/support/Command.h"

#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "tests/support/TempDir.h"

namespace testing_support {

CommandResult RunCommand(const std::string& command) {
  const TempDir streams;
  const std::string out = (streams / "out").string(), err = (streams / "err").string();
  const int status =
      std::system(("(" + command + ") >" + ShellQuoted(out) + " 2>" + ShellQuoted(err)).c_str());
  CommandResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<std::uint8_t> outBytes = ReadAll(out), errBytes = ReadAll(err);
  result.out.assign(outBytes.begin(), outBytes.end());
  result.err.assign(errBytes.begin(), errBytes.end());
  return result;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace testing_support
