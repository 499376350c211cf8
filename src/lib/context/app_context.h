#pragma once
// The application context: the program's built-in configuration that the
// shell is built from. Built once, on the context thread of start-up, and
// read-only afterwards.

#include <memory>
#include <optional>
#include <string>

#include "commands/command_access.h"
#include "core/result.h"
#include "core/rgba_image.h"
#include "lib/context/app_config.h"
#include "lib/context/asset_table.h"
#include "lib/context/package_info.h"
#include "platform/asset_provider.h"

namespace tavik {

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::optional<RgbaImage> default_window_icon;
  // Serves the asset table with the configured policy.
  std::shared_ptr<AssetProvider> assets;
  std::shared_ptr<const CommandAccess> command_access;
};

// In this order: the configuration, the asset provider, the default window
// icon, the package information (its version parsed), the command access.
// Fails only on a built-in value that does not parse.
Result<AppContext, std::string> build_context(AssetTable assets);

}  // namespace tavik
