#pragma once
// The application shell as start-up builds and runs it: an AppShell that
// also takes the page bridge's invocations and owns the event loop.

#include <cstdint>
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

// An opaque colour, 8 bits a channel.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// One colour for the light and one for the dark colour scheme.
struct SchemeColours {
  Rgb light;
  Rgb dark;
};

struct ShellConfig {
  std::shared_ptr<AssetProvider> assets;
  // Every window's icon unless it sets its own.
  std::optional<RgbaImage> default_icon;
  // Told on the main thread when a web view has finished loading its page;
  // for tests and measurements.
  std::function<void(std::string_view label)> on_page_loaded;
  // Painted behind every opaque page, in the system's colour scheme, until
  // the page draws its own background: a new window shows this at once
  // instead of flashing white. (White unless set, as the web views' own.)
  SchemeColours page_background{{255, 255, 255}, {255, 255, 255}};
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
