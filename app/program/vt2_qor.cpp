// Program start: binds the free-space query, lets the extraction engine pump the window's
// messages and read the keyboard while it works, and runs the main window until it is closed;
// with arguments, runs their command in the console mode instead (no window, no display).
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

int main(int argc, char** argv) {
  fileservices::BindFreeSpaceQuery();
  if (argc > 1) {
    ui::ConsoleBackend console(stdout, stderr);
    return app::RunConsole(std::vector<std::string>(argv + 1, argv + argc), console,
                           plat::ProgramPath());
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
