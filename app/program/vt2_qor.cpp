// Program start: binds the free-space query, lets the extraction engine pump the window's
// messages and read the keyboard while it works, and runs the main window until it is closed;
// with arguments, runs their command in the console mode instead (no window, no display).
//
// Built a second time as the Windows program's console twin (VT2_CONSOLE_TWIN, vt2_qor.com
// beside vt2_qor.exe): a command prompt waits for it, so it runs the console mode where it was
// typed; without arguments it starts the window program beside it and ends.
#include <cstdio>
#include <string>
#include <vector>

#include "app/ConsoleMode.h"
#include "app/vt2qor.h"
#include "fileservices/DiskSpaceKludge.h"
#include "platform/msg/Msg.h"
#include "platform/os/Os.h"
#include "platform/ui/Console.h"
#include "platform/ui/Screen.h"

namespace {

#ifdef VT2_CONSOLE_TWIN
// The window program beside the twin: its own path with ".exe" for ".com".
std::string WindowProgram() {
  std::string path = plat::ProgramPath();
  const auto dot = path.rfind('.');
  if (dot != std::string::npos && path.find('\\', dot) == std::string::npos) path.resize(dot);
  return path + ".exe";
}
#endif

}  // namespace

int main(int argc, char** argv) {
  fileservices::BindFreeSpaceQuery();
#ifdef VT2_CONSOLE_TWIN
  if (argc <= 1) {
    const std::string program = WindowProgram();
    plat::Launch(program, "", app::FolderOfPath(program));
    return 0;
  }
#endif
  if (argc > 1) {
    plat::UseParentConsole();
    ui::ConsoleBackend console(stdout, stderr);
    return app::RunConsole(plat::CommandArguments(argc, argv), console, plat::ProgramPath());
  }

  const std::unique_ptr<ui::Backend> backend = ui::MakeScreenBackend();
  msg::Hooks hooks;
  hooks.pumpMessages = [&backend](std::intptr_t) { backend->PumpMessages(); };
  hooks.tickCount = [] { return plat::TickCount(); };
  hooks.keyDown = [&backend](int virtualKey) { return backend->KeyDown(virtualKey); };
  msg::SetHooks(std::move(hooks));

  app::TForm1 form(*backend, plat::ProgramPath());
  backend->Run(form);
  msg::ResetHooks();
  return 0;
}
