#pragma once
// The application shell over GTK 3 and WebKitGTK 4.1. One GTK window per
// label, each holding one web view that carries the window's label, loads its
// page from the program's own scheme and talks to the back end through the
// page bridge. A transparent window shows and goes as window_shape.h says:
// hidden, it vanishes at once but is let go only once its page has drawn
// nothing (within a second). No GTK type leaves this header's
// implementation.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/desktop_shell.h"

namespace tavik::platform {

// Pages are served as tavik://localhost/<path>; that origin is the program's own.
inline constexpr std::string_view kAppScheme = "tavik";
inline constexpr std::string_view kAppOrigin = "tavik://localhost";

// True for an address under the program's own origin.
bool is_app_address(std::string_view url);

class GtkShell final : public DesktopShell {
 public:
  // Initialises GTK and the web context; the calling thread becomes the main
  // thread. Fails when no display can be opened.
  static Result<std::unique_ptr<GtkShell>, std::string> create(ShellConfig config);
  ~GtkShell() override;

  void set_invoke_handler(InvokeHandler handler) override;
  void run(std::function<void()> on_start) override;

  bool window_exists(std::string_view label) override;
  Result<void, std::string> create_window(const WindowOptions& options) override;
  Result<void, std::string> restore_window(std::string_view label) override;
  Result<void, std::string> show(std::string_view label) override;
  Result<void, std::string> focus(std::string_view label) override;
  Result<void, std::string> hide(std::string_view label) override;
  Result<void, std::string> close(std::string_view label) override;
  Result<void, std::string> set_position(std::string_view label, int32_t x, int32_t y) override;
  Result<void, std::string> set_ignore_cursor_events(std::string_view label, bool ignore) override;
  std::optional<MonitorGeometry> primary_monitor() override;
  void emit(std::string_view event, const JsonValue& payload) override;
  uint64_t listen(std::string_view webview, std::string_view event, uint64_t handler) override;
  void unlisten(std::string_view webview, std::string_view event, uint64_t event_id) override;
  void run_on_main_thread(std::function<void()> task) override;
  [[noreturn]] void exit(int code) override;

  struct Impl;

 private:
  explicit GtkShell(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavik::platform
