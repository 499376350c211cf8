#pragma once
// The registry of the program's own front-end commands and their dispatcher:
// each invocation of a known command runs as a task of the runtime and
// replies exactly once.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "core/result.h"
#include "core/task_runtime.h"
#include "platform/app_shell.h"
#include "platform/bridge.h"

namespace tavik {

using CommandResult = Result<JsonValue, std::string>;

// What a command body receives besides its arguments.
struct CommandContext {
  AppShell& shell;
  TaskRuntime& runtime;
  std::string command;
  std::string window_label;
};

inline std::string state_missing_text(std::string_view command) {
  return fmt::format("state not registered for field `state` of command `{}`", command);
}

class CommandDispatcher {
 public:
  using Body = std::function<CommandResult(CommandContext&, const CommandArgs&)>;
  template <class State>
  using StatefulBody = std::function<CommandResult(CommandContext&, State&, const CommandArgs&)>;

  // Where a command's task runs. A body that waits on a server runs on the
  // blocking pool: on the runtime's few workers two such waits would stall
  // every other command meanwhile, each window's "get_state" among them.
  enum class Pool { Workers, Blocking };

  explicit CommandDispatcher(TaskRuntime& runtime) : runtime_(runtime) {}

  // Registration happens before the first dispatch.
  void add(std::string name, Body body, Pool pool = Pool::Workers) {
    commands_[std::move(name)] = Command{std::move(body), pool};
  }
  // A command that takes the registered State (its parameter "state"); it is
  // looked up before the arguments are decoded.
  template <class State>
  void add_with_state(std::string name, StatefulBody<State> body, Pool pool = Pool::Workers) {
    add(
        std::move(name),
        [body = std::move(body)](CommandContext& ctx, const CommandArgs& args) -> CommandResult {
          auto state = ctx.shell.managed_state().get<State>();
          if (!state) return Err(state_missing_text(ctx.command));
          return body(ctx, *state, args);
        },
        pool);
  }

  bool knows(std::string_view name) const { return commands_.find(name) != commands_.end(); }

  // An unknown name (compared exactly) gives false and leaves the invocation
  // to the caller. A known one moves it into a task and gives true at once.
  bool dispatch(Invocation& invocation, AppShell& shell);

 private:
  struct Command {
    Body body;
    Pool pool = Pool::Workers;
  };
  TaskRuntime& runtime_;
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace tavik
