#pragma once
// The first stop of every invocation from a page: the shell's built-in
// commands ("plugin:…") pass the command-access check and run here; the
// program's own commands go to the dispatcher. Pages that are not the
// program's own get nothing.

#include <memory>

#include "commands/command_access.h"
#include "commands/dispatcher.h"
#include "platform/app_shell.h"
#include "platform/bridge.h"

namespace tavik {

class CommandRouter {
 public:
  CommandRouter(AppShell& shell, std::shared_ptr<const CommandAccess> access, CommandDispatcher& dispatcher)
      : shell_(shell), access_(std::move(access)), dispatcher_(dispatcher) {}

  // Called by the shell on the main thread; never blocks.
  void route(Invocation invocation);

 private:
  void run_builtin(Invocation& invocation);

  AppShell& shell_;
  std::shared_ptr<const CommandAccess> access_;
  CommandDispatcher& dispatcher_;
};

}  // namespace tavik
