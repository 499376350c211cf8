#include "lib/run.h"

#include <optional>

#include "core/identity.h"
#include "core/log.h"
#include "engine/hotkey_ids.h"
#include "platform/paths.h"
#include "settings/settings.h"

namespace tavik {

int run(int, char**) {
  log::init();
  auto dir = platform::config_dir(kAppIdentifier);
  if (!dir) {
    log::error("tavik_lib", "cannot resolve the configuration directory: {}", dir.error());
    return 1;
  }
  Settings settings = load_json_file<Settings>(*dir, kSettingsFile).value_or(Settings::defaults());
  auto session = load_json_file<Session>(*dir, kSessionFile);
  log::info("tavik_lib", "Tavik {}: push-to-talk key {}, {}", kAppVersion, hotkey_label(settings.hotkey),
            session ? "signed in" : "signed out");
  log::flush();
  return 0;
}

}  // namespace tavik
