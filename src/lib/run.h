#pragma once
// Program start-up: logging, the single-instance guard, start at login, the
// link opener, the command dispatcher, the setup hook and the application
// context, then the shell's event loop.

#include <functional>
#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "core/result.h"
#include "core/task_runtime.h"
#include "lib/context/app_context.h"
#include "platform/app_shell.h"
#include "platform/desktop_shell.h"
#include "platform/link_opener.h"
#include "platform/start_at_login.h"

namespace tavik {

// What the setup hook receives. Commands reach the two facilities through the
// shell's managed state, as std::shared_ptr<platform::StartAtLogin> and
// std::shared_ptr<platform::LinkOpener>.
struct App {
  AppShell& shell;
  TaskRuntime& runtime;
  const AppContext& context;
  platform::StartAtLogin& start_at_login;
  platform::LinkOpener& links;
};

struct Startup {
  // Registers the program's front-end commands, before the application is built.
  std::function<void(CommandDispatcher&)> commands;
  // Runs once on the main thread when the event loop starts; an error stops
  // the program with "Failed to setup app: {}".
  std::function<Result<void, std::string>(App&)> setup;
  // Builds the application shell; the system's own when empty. A test build
  // of the program gives one whose windows hold no web view.
  std::function<Result<std::unique_ptr<platform::DesktopShell>, std::string>(platform::ShellConfig)> make_shell;
};

// The program as shipped.
Startup program_startup();

// Gives the exit code of a launch that handed over to the running instance;
// otherwise the process ends inside the event loop.
int run(int argc, char** argv);
int run(int argc, char** argv, Startup startup);

}  // namespace tavik
