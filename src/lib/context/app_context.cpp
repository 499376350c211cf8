/*
 * Assembles the context one step after another; the asset server gets the table together with the
 * configuration's csp, so the configuration must come first. The two steps that can fail, version
 * parsing and building the command access record, return their error and discard the partly built
 * context.
 */
#include "lib/context/app_context.h"

#include "lib/context/asset_server.h"
#include "lib/context/command_access_record.h"
#include "lib/context/default_window_icon.h"

namespace tavik {

Result<AppContext, std::string> build_context(AssetTable assets) {
  AppContext context;
  context.config = builtin_app_config();
  context.assets = std::make_shared<AssetServer>(assets, context.config.csp);
  context.default_window_icon = load_default_window_icon();

  auto version = parse_semantic_version(context.config.version);
  if (!version) return Err("the version \"" + context.config.version + "\" is not a semantic version");
  context.package = PackageInfo{context.config.product_name, *version, "", "Push-to-talk dictation", "tavik"};

  auto access = CommandAccessRecord::build();
  if (!access) return Err(std::move(access).error());
  context.command_access = std::make_shared<const CommandAccessRecord>(std::move(access).value());
  return context;
}

}  // namespace tavik
