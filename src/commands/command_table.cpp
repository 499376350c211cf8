/*
 * Binds each front-end command name to its body. All but open_onboarding and
 * open_permission_settings first fetch the registered AppState, and only sign_in and sign_out run
 * on the blocking pool.
 */
#include "commands/command_table.h"

#include "commands/account_commands.h"
#include "commands/app_state.h"
#include "commands/permission_commands.h"
#include "commands/settings_commands.h"
#include "commands/state_record.h"

namespace tavik {

namespace {

CommandResult get_state(CommandContext& ctx, AppState& state, const CommandArgs&) {
  // The other pages show what the file says too.
  if (take_settings_file_once_free(ctx, state)) ctx.shell.emit("state-changed", JsonValue::null());
  return snapshot_state(ctx.shell, state).to_json_value();
}

}  // namespace

void register_commands(CommandDispatcher& commands) {
  commands.add_with_state<AppState>("get_state", get_state);
  commands.add_with_state<AppState>("save_settings", save_settings);
  commands.add_with_state<AppState>("set_start_at_login", set_start_at_login);
  // Registered with add, this command and open_permission_settings do no AppState lookup, so they
  // cannot fail for a missing one.
  commands.add("open_onboarding", open_onboarding);
  commands.add_with_state<AppState>("finish_onboarding", finish_onboarding);
  // Both wait on the server, for up to its request time-out.
  commands.add_with_state<AppState>("sign_in", sign_in, CommandDispatcher::Pool::Blocking);
  commands.add_with_state<AppState>("sign_out", sign_out, CommandDispatcher::Pool::Blocking);
  commands.add_with_state<AppState>("open_signup", open_signup);
  commands.add("open_permission_settings", open_permission_settings);
  commands.add_with_state<AppState>("request_permission", request_permission);
  commands.add_with_state<AppState>("run_permission_setup", run_permission_setup);
}

}  // namespace tavik
