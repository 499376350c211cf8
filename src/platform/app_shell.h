#pragma once
// The application shell as the program sees it: web-view windows known by
// their label, events to every web view, and the main thread. Every call may
// be made from any thread; the shell carries window work to the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/managed_state.h"
#include "core/result.h"

namespace tavik {

// A new web-view window. Unset options keep the shell's defaults: resizable,
// placed by the window manager, visible, decorated, opaque, not on top,
// focused, focusable, on one workspace, with a taskbar entry and a shadow.
struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // relative to the application's own origin
  std::string title;
  double width = 800;  // inner size in logical pixels
  double height = 600;
  std::optional<bool> resizable;
  std::optional<bool> centered;
  std::optional<bool> visible;
  std::optional<bool> decorations;
  std::optional<bool> transparent;  // window and web view
  std::optional<bool> always_on_top;
  std::optional<bool> focused;  // window and web view
  std::optional<bool> focusable;
  std::optional<bool> all_workspaces;
  std::optional<bool> skip_taskbar;
  std::optional<bool> shadow;
};

// The primary monitor in physical pixels.
struct MonitorGeometry {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double scale_factor = 1.0;
};

class AppShell {
 public:
  virtual ~AppShell() = default;

  virtual bool window_exists(std::string_view label) = 0;
  // Creates the window; from another thread, waits until the main thread has
  // created it or failed.
  virtual Result<void, std::string> create_window(const WindowOptions& options) = 0;
  virtual Result<void, std::string> restore_window(std::string_view label) = 0;
  virtual Result<void, std::string> show(std::string_view label) = 0;
  virtual Result<void, std::string> focus(std::string_view label) = 0;
  virtual Result<void, std::string> hide(std::string_view label) = 0;
  virtual Result<void, std::string> close(std::string_view label) = 0;
  // The outer position in physical pixels.
  virtual Result<void, std::string> set_position(std::string_view label, int32_t x, int32_t y) = 0;
  virtual Result<void, std::string> set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  // Waits for the main thread; nothing when there is no primary monitor.
  virtual std::optional<MonitorGeometry> primary_monitor() = 0;

  // Delivers {event, id, payload} to every listener of that event in every web view.
  virtual void emit(std::string_view event, const JsonValue& payload) = 0;
  // The built-in event plugin of the page bridge: a page's listener in one web
  // view, kept until unlisten or until that view's document goes. Gives the
  // listener's event id.
  virtual uint64_t listen(std::string_view webview, std::string_view event, uint64_t handler) = 0;
  virtual void unlisten(std::string_view webview, std::string_view event, uint64_t event_id) = 0;
  virtual void run_on_main_thread(std::function<void()> task) = 0;
  // Ends the process with this code once the log is flushed.
  virtual void exit(int code) = 0;

  // The shared state registered for the commands.
  ManagedState& managed_state() { return managed_state_; }

 private:
  ManagedState managed_state_;
};

}  // namespace tavik
