// Runs a program as a user would from a shell, for tests of whole programs.
#pragma once

#include <string>

namespace testing_support {

struct CommandResult {
  int exitCode = -1;  // -1 when the command did not exit normally
  std::string out;    // what it wrote to standard output
  std::string err;    // and to standard error
};

// Runs the shell command and gathers its output streams and exit code.
CommandResult RunCommand(const std::string& command);

// The text in single quotes for the shell.
std::string ShellQuoted(const std::string& text);

}  // namespace testing_support
