#pragma once
// A GTK shell under a private display and session bus, with the page bridge
// routed to a dispatcher, a page that reports to the test, and helpers that
// spin the main loop until something happened.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/router.h"
#include "core/json_value.h"
#include "core/task_runtime.h"
#include "lib/page_background.h"
#include "platform/linux/gtk_shell.h"
#include "support/display.h"
#include "support/temp_dir.h"

namespace tavik::test {

// Serves the report page, or one of the test's own pages by path.
class TestPages final : public AssetProvider {
 public:
  std::optional<AssetResponse> serve(std::string_view path) override;
  std::map<std::string, AssetResponse, std::less<>> extra;
};

// The windows' default icon in the fixture's shell: one red, one half-clear blue pixel.
inline const RgbaImage kTestIcon{{255, 0, 0, 255, 0, 0, 255, 128}, 2, 1};

struct Report {
  std::string window;
  std::string name;
  JsonValue value;
};

class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture();
  ~ShellFixture() override;

  // Spins the main loop until pred holds; false after the hang guard.
  template <class P>
  bool spin_until(P pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
  }
  void spin_for(std::chrono::milliseconds span);

  // The next report of that name from that window (spins until it comes).
  JsonValue wait_report(const std::string& window, const std::string& name);
  // Tells the report page of `to` ("*": every one) to do something.
  void control(const std::string& to, const std::string& what, JsonValue extra = JsonValue::object());
  bool page_loaded(const std::string& label);
  // The toolkit's window with this title, and its web view.
  static GtkWindow* toplevel(const std::string& title);
  static WebKitWebView* view_of(GtkWindow* window);
  // Runs a script in a page and gives its result as text.
  std::string evaluate(WebKitWebView* view, const std::string& script,
                       std::chrono::seconds limit = std::chrono::seconds(30));

  TempDir home;
  std::unique_ptr<PrivateDisplay> display;
  std::unique_ptr<PrivateSessionBus> bus;
  std::shared_ptr<TestPages> pages = std::make_shared<TestPages>();
  std::unique_ptr<platform::GtkShell> shell;
  TaskRuntime runtime{2};
  CommandDispatcher commands{runtime};
  std::unique_ptr<CommandRouter> router;

  std::mutex mu;
  std::vector<Report> reports;
  std::vector<std::string> loaded;
};

}  // namespace tavik::test
