/*
 * Builds the application context from the identity constants and the given asset provider. Its
 * command access object admits only the event plugin's listen and unlisten commands, and only from
 * three named windows.
 */
#include "lib/app_context.h"

#include <algorithm>
#include <array>

#include "core/identity.h"

namespace tavik {

namespace {

class EventCommandAccess final : public CommandAccess {
 public:
  // The third argument is ignored. A command passes only when both the window name and the command
  // string match exactly; any other window or command is refused.
  bool admits(std::string_view command, std::string_view window, std::string_view) const override {
    static constexpr std::array<std::string_view, 3> kWindows = {"indicator", "onboarding", "settings"};
    bool known_window = std::find(kWindows.begin(), kWindows.end(), window) != kWindows.end();
    return known_window && (command == "plugin:event|listen" || command == "plugin:event|unlisten");
  }
};

}  // namespace

std::shared_ptr<const CommandAccess> event_command_access() { return std::make_shared<EventCommandAccess>(); }

Result<AppContext, std::string> build_context(std::shared_ptr<AssetProvider> assets) {
  AppContext context;
  context.identifier = std::string(kAppIdentifier);
  context.product_name = std::string(kProductName);
  context.version = std::string(kAppVersion);
  context.assets = std::move(assets);
  context.command_access = event_command_access();
  // No step here reports a failure, so the result holds the context.
  return context;
}

}  // namespace tavik
