#include "lib/setup_app.h"

#include "core/identity.h"
#include "platform/paths.h"
#include "windows/indicator_window.h"

namespace tavik {

Result<void, std::string> setup_app(App& app) {
  auto dir = platform::config_dir(app.context.identifier);
  if (!dir) return Err(std::move(dir).error());
  if (auto made = create_indicator_window(app.shell); !made) return Err(std::move(made).error());
  return {};
}

Startup program_startup() {
  Startup s;
  s.commands = [](CommandDispatcher&) {};
  s.setup = setup_app;
  return s;
}

}  // namespace tavik
