// The page the executable carries, in the real GTK shell: every window shows
// the view for its label under the served policy (the configured one plus the
// script's hash), with no violation of it.

#include <stdlib.h>

#include <chrono>
#include <memory>

#include "core/json_reader.h"
#include "lib/context/app_config.h"
#include "lib/context/asset_server.h"
#include "platform/linux/shell_fixture.h"

namespace tavik::test {
namespace {

constexpr const char* kState =
    R"({"settings":{"backend_url":"https://tavik.example","hotkey":"KEY_RIGHTCTRL","language":"","onboarded":true,"autostart_set":true},"email":null,"hotkeys":[{"id":"KEY_RIGHTCTRL","label":"Right Ctrl"},{"id":"KEY_F9","label":"F9"}],"permissions":{"supported":true,"keyboards":1,"can_type":true,"ready":true,"setup_command":null,"can_run_setup":false,"accessibility":null,"input_monitoring":null,"microphone":"granted"},"status":{"state":"idle"},"microphone_error":null,"start_at_login":false,"version":"0.1.0"})";

// Records the page's policy violations from the very start of each document.
constexpr const char* kViolationProbe =
    "window.__violations = [];"
    "document.addEventListener('securitypolicyviolation',"
    " (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));";

// A busy machine can take long to start a web process; the waits are only
// guards against a hang.
constexpr std::chrono::seconds kPatience{120};

class BuiltPage : public ShellFixture {
 protected:
  void SetUp() override {
    // Every file the executable carries, as the program's own server gives it
    // (the page with the configured policy and the script's hash).
    AssetServer server(embedded_asset_table(), builtin_app_config().csp);
    for (const AssetEntry& e : server.table().asset_entries()) {
      auto r = server.serve(e.key);
      ASSERT_TRUE(r) << e.key;
      pages->extra[std::string(e.key)] = *r;
    }
    auto page = server.serve("/");
    ASSERT_TRUE(page && page->content_security_policy) << "no embedded page";
    pages->extra["/"] = *page;
    commands.add("get_state",
                 [](CommandContext&, const CommandArgs&) -> CommandResult { return parse_json(kState).value(); });
  }

  // With TAVIK_UI_SHOTS set, a picture of the view to look at (never compared).
  void snapshot(WebKitWebView* view, const std::string& name) {
    const char* dir = getenv("TAVIK_UI_SHOTS");
    if (!dir) return;
    struct Out {
      bool done = false;
      std::string path;
    } out{false, std::string(dir) + "/webkit-" + name + ".png"};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          if (cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
            cairo_surface_write_to_png(shot, o->path.c_str());
            cairo_surface_destroy(shot);
          }
          o->done = true;
        },
        &out);
    EXPECT_TRUE(spin_until([&] { return out.done; }, kPatience));
  }

  std::string run(WebKitWebView* view, const std::string& script) { return evaluate(view, script, kPatience); }

  WebKitWebView* open(const std::string& label) {
    WindowOptions o;
    o.label = label;
    o.title = "page " + label;
    o.width = 460;
    o.height = 590;
    o.url = "index.html";
    EXPECT_TRUE(shell->create_window(o));
    WebKitWebView* view = view_of(toplevel(o.title));
    // Added before the main loop has run, so before the page's document exists.
    WebKitUserScript* probe = webkit_user_script_new(kViolationProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), probe);
    webkit_user_script_unref(probe);
    return view;
  }
};

TEST_F(BuiltPage, EachWindowShowsItsViewUnderThePolicy) {
  // Each window's view by an element only it has.
  const std::pair<const char*, const char*> windows[] = {
      {"indicator", ".pill"}, {"onboarding", "main.onboarding"}, {"settings", "[data-view=settings]"}};
  for (auto [label, view_selector] : windows) {
    SCOPED_TRACE(label);
    WebKitWebView* view = open(label);
    std::string marker = std::string("document.querySelector('") + view_selector + "') ? 'shown' : 'not yet'";
    ASSERT_TRUE(spin_until([&] { return page_loaded(label); }, kPatience));
    ASSERT_TRUE(spin_until([&] { return run(view, marker) == "shown"; }, kPatience));
    EXPECT_EQ(run(view, "document.documentElement.getAttribute('data-window')"), label);
    EXPECT_EQ(run(view, "location.origin"), "tavik://localhost");
    if (std::string(label) != "indicator") {
      EXPECT_TRUE(spin_until(
          [&] {
            return run(view, "[...document.fonts].map((f) => f.family + ' ' + f.status).sort().join()") ==
                   "Caprasimo loaded,Figtree loaded";
          },
          kPatience));
      EXPECT_EQ(run(view, "getComputedStyle(document.querySelector('.lockup')).backgroundImage.includes('on-light')"),
                "true");
    }
    EXPECT_EQ(run(view, "JSON.stringify(window.__violations)"), "[]");
    snapshot(view, label);
    // The policy is in force and the probe sees what it blocks.
    run(view,
        "const s = document.createElement('script'); s.textContent = 'window.inlineRan = true';"
        "document.head.append(s); 0");
    EXPECT_TRUE(spin_until([&] { return run(view, "String(window.__violations.length)") == "1"; }, kPatience));
    EXPECT_EQ(run(view, "String(window.inlineRan)"), "undefined");
  }
}

}  // namespace
}  // namespace tavik::test
