// Handing a file to the desktop's opener, as the Windows shell opens a file by its type.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/OsInternal.h"

extern char** environ;

namespace plat {
namespace {

std::string Absolute(const std::string& native) {
  if (!native.empty() && native.front() == '/') return native;
  const std::string current = detail::NativeCurrentFolder();
  // A removed current folder: the name stays relative rather than lead from the root.
  if (current.empty()) return "./" + native;
  return current + "/" + native;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

}  // namespace

void Launch(std::string_view file, std::string_view parameters, std::string_view folder) {
  if (detail::AskHook(Operation::Launch, file) != kOk) return;
  // A relative file is looked for in the working folder it is started in.
  const bool relative =
      !file.empty() && !detail::IsSeparator(file.front()) && !detail::HasDrivePrefix(file);
  std::string windowsFile(file);
  if (relative && !folder.empty()) windowsFile = std::string(folder) + "\\" + windowsFile;
  std::string nativeFile;
  std::string nativeFolder;
  if (ResolvePath(windowsFile, nativeFile) != kOk) return;
  if (!folder.empty() && ResolvePath(folder, nativeFolder) != kOk) return;
  nativeFile = Absolute(nativeFile);

  // Each text is one argument: no shell sees them, so nothing in them is interpreted.
  std::string program = "xdg-open";
  std::string nativeParameters = Cp1252ToUtf8(parameters);
  std::vector<char*> argv = {program.data(), nativeFile.data()};
  if (!nativeParameters.empty()) argv.push_back(nativeParameters.data());
  argv.push_back(nullptr);

  SpawnActions spawn;
  // Like a Windows process started by the shell, the opener inherits none of our open files.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
  if (!nativeFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&spawn.actions, nativeFolder.c_str());
  }
  // Started from a short-lived intermediate process, so the opener is adopted by init and
  // never waits as a zombie for a parent that does not wait for it.
  const pid_t middle = fork();
  if (middle == 0) {
    pid_t opener = 0;
    const int result =
        posix_spawnp(&opener, program.c_str(), &spawn.actions, nullptr, argv.data(), environ);
    _exit(result == 0 ? 0 : 1);
  }
  if (middle > 0) {
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace plat
