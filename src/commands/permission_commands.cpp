/*
 * Serves the permission commands and the keyboard-access setup run. On this platform every
 * permission name is rejected, quoted and escaped in the message. run_setup copies the setup
 * script and its rules into a fresh private directory and runs the copy through pkexec and bash.
 * It then turns how the program ended into a message, and a guard removes the directory on every
 * return. The blocking work goes through the runtime's run_blocking, and success answers with the
 * changed-state reply.
 */
#include "commands/permission_commands.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <random>

#include "commands/log_targets.h"
#include "commands/settings_commands.h"
#include "core/log.h"
#include "core/utf8.h"
#include "platform/char_class.h"
#include "setup/access_check.h"

namespace tavik {

namespace fs = std::filesystem;

namespace {

std::string prepare_failed(const IoError& e) { return fmt::format("Could not prepare the setup: {}", e.describe()); }

// Successive runs of one process get different names.
uint64_t fresh_random() {
  static std::mutex mu;
  static std::mt19937_64 generator{[] {
    std::random_device device;
    // Two draws from the device form the seed, one shifted into the upper half.
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }()};
  std::lock_guard lock(mu);
  return generator();
}

fs::path setup_base_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return fs::path(runtime);
  return platform::temp_directory();
}

// Removes the directory whichever way the run ends.
class SetupDirGuard {
 public:
  SetupDirGuard(fs::path dir, const SetupTools& tools) : dir_(std::move(dir)), tools_(tools) {}
  SetupDirGuard(const SetupDirGuard&) = delete;
  SetupDirGuard& operator=(const SetupDirGuard&) = delete;
  ~SetupDirGuard() { remove_setup_dir(dir_, tools_); }

 private:
  fs::path dir_;
  // Held by reference, so the tools must outlive the guard, as run_setup's parameter does.
  const SetupTools& tools_;
};

CommandResult blocking_outcome(CommandContext& ctx, AppState& state,
                               Result<Result<void, std::string>, std::string> ran) {
  if (!ran) return Err(std::move(ran).error());  // the job itself ended abnormally
  // The inner error is the job's own message, such as the setup outcome text.
  if (!*ran) return Err(std::move(*ran).error());
  return changed_state_reply(ctx, state);
}

}  // namespace

std::string quoted_permission_name(std::string_view name) {
  std::string out = "\"";
  size_t i = 0;
  while (i < name.size()) {
    size_t len = 0;
    char32_t c = decode_utf8(name, i, &len);
    std::string_view bytes = name.substr(i, len);
    i += len;
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      default: break;
    }
    if (!platform::is_printable(c) || platform::extends_grapheme(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
      out += bytes;
    }
  }
  out += '"';
  return out;
}

Result<void, std::string> request_permission_blocking(std::string_view name) {
  return Err(quoted_permission_name(name) + " is not a permission on this platform");
}

SetupTools system_setup_tools() {
  SetupTools tools;
  tools.find_pkexec = [] { return find_pkexec(); };
  return tools;
}

void remove_setup_dir(const fs::path& dir, const SetupTools& tools) {
  if (auto removed = tools.remove_tree(dir); !removed) {
    log::warn(kSetupLog, "could not delete {}: {}", dir.string(), removed.error().describe());
  }
}

std::optional<std::string> setup_outcome_text(const platform::ProgramEnd& end) {
  if (end.signalled) return fmt::format("Setup failed (signal: {}).", end.code);
  // A signal is checked before the code, so a signalled end fails even with code 0.
  if (end.code == 0) return std::nullopt;
  if (end.code == 126 || end.code == 127) return std::string("Setup was cancelled.");
  auto bits = static_cast<uint32_t>(end.code);
  // Codes with the top bit set are shown in hex, so -1 reads as 0xffffffff; all others are shown
  // in decimal.
  if (bits & 0x80000000u) return fmt::format("Setup failed (exit code: 0x{:x}).", bits);
  return fmt::format("Setup failed (exit code: {}).", end.code);
}

Result<void, std::string> run_setup(const fs::path& script, const SetupTools& tools) {
  auto pkexec = tools.find_pkexec();
  if (!pkexec) return Err(std::string("pkexec is not installed; run the command in a terminal instead"));

  // A 64-bit random value, printed as 16 hex digits, keeps successive runs from reusing a name.
  fs::path dir = setup_base_dir() / fmt::format("tavik-setup-{:016x}", fresh_random());
  // Private, so that no other user can swap the files that pkexec runs as root.
  if (auto made = platform::create_private_dir(dir); !made) return Err(prepare_failed(made.error()));
  // Created only after the directory exists, so an earlier failure leaves nothing to remove; from
  // here on every return deletes it.
  SetupDirGuard guard(dir, tools);

  fs::path source = script.parent_path();
  // A bare file name has no parent, so the files are read from the current directory.
  if (source.empty()) source = ".";
  for (std::string_view name : {kSetupScriptName, kSetupRulesName}) {
    auto copied = platform::copy_file_exclusively(source / std::string(name), dir / std::string(name));
    if (!copied) return Err(prepare_failed(copied.error()));
  }

  fs::path copy = dir / std::string(kSetupScriptName);
  // It is the private copy that runs, not the script beside the program.
  auto ended = platform::run_program(*pkexec, {pkexec->string(), "/bin/bash", copy.string()});
  if (!ended) return Err(fmt::format("could not start pkexec: {}", ended.error().describe()));
  if (auto failed = setup_outcome_text(*ended)) return Err(std::move(*failed));
  return {};
}

CommandResult open_permission_settings(CommandContext&, const CommandArgs& args) {
  auto name = args.string("permission");
  if (!name) return Err(std::move(name).error());
  return Err(quoted_permission_name(*name) + " is not a permission on this platform");
}

CommandResult request_permission(CommandContext& ctx, AppState& state, const CommandArgs& args) {
  auto name = args.string("permission");
  if (!name) return Err(std::move(name).error());
  // The name moves into the job, which runs on the blocking pool while this command waits for its
  // result.
  auto ran = ctx.runtime.run_blocking([name = std::move(*name)] { return request_permission_blocking(name); });
  return blocking_outcome(ctx, state, std::move(ran));
}

CommandResult run_permission_setup(CommandContext& ctx, AppState& state, const CommandArgs&) {
  // Without a setup script, the command fails before any blocking work starts.
  if (!state.setup_script) return Err(std::string(kSetupScriptMissingText));
  auto ran = ctx.runtime.run_blocking([script = *state.setup_script] { return run_setup(script); });
  return blocking_outcome(ctx, state, std::move(ran));
}

}  // namespace tavik
