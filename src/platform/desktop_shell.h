#pragma once
// The application shell as start-up builds and runs it: an AppShell that
// also takes the page bridge's invocations and owns the event loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/rgba_image.h"
#include "platform/app_shell.h"
#include "platform/asset_provider.h"
#include "platform/bridge.h"

namespace tavik::platform {

struct ShellConfig {
  std::shared_ptr<AssetProvider> assets;
  // Every window's icon unless it sets its own.
  std::optional<RgbaImage> default_icon;
  // Told on the main thread when a web view has finished loading its page;
  // for tests and measurements.
  std::function<void(std::string_view label)> on_page_loaded;
};

class DesktopShell : public AppShell {
 public:
  // Receives every invocation from a page, on the main thread.
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  // Hands the calling (main) thread to the event loop; on_start runs once,
  // from inside the loop, before any other event. Returns only if the loop
  // is ended from outside.
  virtual void run(std::function<void()> on_start) = 0;
};

}  // namespace tavik::platform
