#pragma once
// The application context: the program's built-in configuration that the
// shell is built from. For now it holds the identity, the front-end files and
// the access record of the shell's built-in commands.

#include <memory>
#include <string>

#include "commands/command_access.h"
#include "core/result.h"
#include "platform/asset_provider.h"

namespace tavik {

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::shared_ptr<AssetProvider> assets;
  std::shared_ptr<const CommandAccess> command_access;
};

// Runs once, on the context thread of start-up.
Result<AppContext, std::string> build_context(std::shared_ptr<AssetProvider> assets);

// Admits the event plugin's listen and unlisten for the program's three
// windows, and nothing else.
std::shared_ptr<const CommandAccess> event_command_access();

}  // namespace tavik
