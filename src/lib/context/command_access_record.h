#pragma once
// Which of the shell's built-in commands the program's pages may run: one
// capability, resolved when the program is built, grants the shell's core
// default set to the windows "indicator", "onboarding" and "settings" for
// the program's own pages. The record keeps the resolved table (92 commands)
// beside the catalogue of permissions it was resolved from. Built once on
// the context thread, read-only afterwards.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_access.h"
#include "core/result.h"
#include "lib/context/glob_pattern.h"

namespace tavik {

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  // Scope values: objects of one key ("url") and its pattern.
  std::optional<std::vector<std::map<std::string, std::string>>> allowed_scope;
  std::optional<std::vector<std::map<std::string, std::string>>> denied_scope;
};

struct PermissionSet {
  std::string identifier;                // "default"
  std::string description;               // empty
  std::vector<std::string> permissions;  // entries of the group, or other groups' sets ("core:path:default")
};

struct PermissionGroup {
  PermissionSet default_set;
  std::map<std::string, PermissionEntry> permissions;
  std::vector<PermissionSet> sets;          // none
  std::optional<std::string> scope_schema;  // none
};

using PermissionCatalogue = std::map<std::string, PermissionGroup>;

enum class GrantContext { Local, Remote };

struct CommandGrant {
  GrantContext context = GrantContext::Local;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<uint64_t> scope_id;
};

using CommandTable = std::map<std::string, std::vector<CommandGrant>>;

class CommandAccessRecord final : public CommandAccess {
 public:
  // Fails only when a built-in window pattern does not compile.
  static Result<CommandAccessRecord, std::string> build();

  // A built-in command from one of the program's own pages: refused when
  // denied, admitted when a grant's window or web-view pattern matches.
  bool admits(std::string_view command, std::string_view window, std::string_view webview) const override;

  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }
  // The program's own commands pass outside the tables.
  bool own_commands_checked() const { return own_commands_checked_; }
  bool scopes_empty() const { return command_scopes_.empty() && global_scopes_.empty(); }

 private:
  PermissionCatalogue catalogue_;
  CommandTable allowed_;
  CommandTable denied_;
  std::map<uint64_t, std::vector<std::string>> command_scopes_;
  std::map<std::string, std::vector<std::string>> global_scopes_;
  bool own_commands_checked_ = false;
};

// The built-in catalogue of permissions.
PermissionCatalogue builtin_permission_catalogue();

// "plugin:window|title" for the command title of the group "core:window".
std::string full_command_name(std::string_view group, std::string_view command);

// Resolves permissions ("core:default", "core:path:allow-join", ...) over a
// catalogue into the full names of the commands they allow; what the build
// did to make the built-in table.
std::set<std::string> resolve_allowed_commands(const PermissionCatalogue& catalogue,
                                               const std::vector<std::string>& permissions);

}  // namespace tavik
