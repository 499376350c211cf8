#pragma once
// The settings window's and the welcome flow's commands: "save_settings",
// "set_start_at_login", "open_onboarding", "finish_onboarding".

#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace tavik {

CommandResult save_settings(CommandContext& ctx, AppState& state, const CommandArgs& args);
CommandResult set_start_at_login(CommandContext& ctx, AppState& state, const CommandArgs& args);
CommandResult open_onboarding(CommandContext& ctx, const CommandArgs& args);
CommandResult finish_onboarding(CommandContext& ctx, AppState& state, const CommandArgs& args);

// A settings file that another program held through the start (the
// program then ran on the defaults) is read once it is free, and its values
// taken, the key it names included: before a change is made (so that the
// change lands on what the file says), and before a page is given the state
// (so that it shows and sends back the file's values). True when it was
// read just now.
bool take_settings_file_once_free(CommandContext& ctx, AppState& state);

// After a stored change: tells every page, then gives the fresh record.
CommandResult changed_state_reply(CommandContext& ctx, AppState& state);

}  // namespace tavik
