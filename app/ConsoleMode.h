// The console mode, for unattended and scripted installs: "--install PATH\TO\vt2.exe",
// "--uninstall [PATH\TO\vt2.exe]" and "--help". A command runs the window's own handlers, clicked
// in the order a user would click them, on the console backend: the same checks, messages and runs,
// with the file choice and the confirmation given by the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/vt2qor.h"
#include "platform/ui/Console.h"

namespace app {

enum class ConsoleCommand { Help, Install, Uninstall };

struct ConsoleRequest {
  ConsoleCommand command = ConsoleCommand::Help;
  // --install: the path of vt2.exe as the command line gave it; --uninstall: the same, when
  // given, for the game folder the uninstallation asks for (moved, or installed from an
  // installer folder that cannot uninstall it any more).
  std::string gameExecutable;
};

// The program's arguments (without its own name) as a request; std::nullopt when they are not
// one of the three forms.
std::optional<ConsoleRequest> ParseCommandLine(const std::vector<std::string>& arguments);

// Exit codes: success; a check refused (nothing was changed); the run failed or was incomplete.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitFailed = 2;

// The help text (code page 1252).
std::string ConsoleHelp();

// Runs the command the arguments give (without the program's own name) on the main window of
// the program at programPath, shown by the backend; returns the exit code. Arguments that are
// no command get the help on standard error and kExitRefused.
int RunConsole(const std::vector<std::string>& arguments, ui::ConsoleBackend& backend,
               const std::string& programPath);

}  // namespace app
