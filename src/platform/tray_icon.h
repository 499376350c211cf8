#pragma once
// A notification-area icon with a menu.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavik {

struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator = false;
};

struct TraySpec {
  std::string id;
  std::span<const uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
  uint32_t width = 0;
  uint32_t height = 0;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  // Called on the main thread with the id of the chosen entry.
  std::function<void(const std::string& id)> on_menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Replaces an entry's text in place; callable from any thread.
  virtual void set_item_text(std::string_view id, std::string text) = 0;
};

// Builds and shows a tray icon; called on the main thread. The icon stays
// until the process ends.
using TrayFactory = std::function<Result<std::shared_ptr<TrayIcon>, std::string>(TraySpec spec)>;

}  // namespace tavik
