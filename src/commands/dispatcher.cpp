/*
 * Looks up the invocation's command. When the command is known, the invocation moves into a shared
 * heap copy, and a runtime task builds the context and arguments from it, runs the body and sends
 * the reply.
 */
#include "commands/dispatcher.h"

#include "commands/log_targets.h"
#include "core/log.h"

namespace tavik {

bool CommandDispatcher::dispatch(Invocation& invocation, AppShell& shell) {
  auto it = commands_.find(invocation.command);
  if (it == commands_.end()) return false;
  const Body* body = &it->second.body;
  // The invocation is moved out here, so once dispatch returns true the caller must not use it.
  auto shared = std::make_shared<Invocation>(std::move(invocation));
  auto task = [body, &shell, &runtime = runtime_, shared] {
    Invocation& inv = *shared;
    CommandContext ctx{shell, runtime, inv.command, inv.window_label};
    CommandArgs args(inv.command, inv.args, inv.bytes.has_value());
    // A placeholder that every path below replaces before the single reply is sent.
    CommandResult outcome = Err(std::string());
    try {
      outcome = (*body)(ctx, args);
    } catch (...) {
      // The text stays out of the log: it may come from the arguments.
      log::error(kCommandsLog, "command {} failed unexpectedly", inv.command);
      outcome = Err(std::string("Something went wrong."));
    }
    inv.reply.send(std::move(outcome));
  };
  if (it->second.pool == Pool::Blocking) {
    runtime_.spawn_blocking(std::move(task));
  } else {
    runtime_.spawn(std::move(task));
  }
  return true;
}

}  // namespace tavik
