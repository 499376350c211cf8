#pragma once
// The access commands: "open_permission_settings", "request_permission",
// "run_permission_setup", and the privileged keyboard-access setup run.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "core/io_error.h"
#include "platform/setup_files.h"

namespace tavik {

inline constexpr std::string_view kSetupScriptMissingText = "The setup script is missing from this installation.";
inline constexpr std::string_view kSetupScriptName = "setup-input.sh";
inline constexpr std::string_view kSetupRulesName = "70-tavik-input.rules";

// The name between double quotes, with \\ \" \0 \t \n \r and \u{..} escapes
// for what cannot be shown as it is.
std::string quoted_permission_name(std::string_view name);

// This system has none of the permission kinds: every name is refused.
Result<void, std::string> request_permission_blocking(std::string_view name);

// What a setup run uses of the system; tests give their own.
struct SetupTools {
  std::function<std::optional<std::filesystem::path>()> find_pkexec;
  std::function<Result<void, IoError>(const std::filesystem::path&)> remove_tree = platform::remove_tree;
};
SetupTools system_setup_tools();

// Copies the script and its rules file into a fresh private directory and
// runs the copy with /bin/bash under pkexec; blocks until pkexec has exited.
Result<void, std::string> run_setup(const std::filesystem::path& script,
                                    const SetupTools& tools = system_setup_tools());

// Deletes a setup directory; a failure is only logged.
void remove_setup_dir(const std::filesystem::path& dir, const SetupTools& tools = system_setup_tools());

// "Setup was cancelled.", "Setup failed (exit code: 2).", ... or nothing for success.
std::optional<std::string> setup_outcome_text(const platform::ProgramEnd& end);

CommandResult open_permission_settings(CommandContext& ctx, const CommandArgs& args);
CommandResult request_permission(CommandContext& ctx, AppState& state, const CommandArgs& args);
CommandResult run_permission_setup(CommandContext& ctx, AppState& state, const CommandArgs& args);

}  // namespace tavik
