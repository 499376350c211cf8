// The embedded front end in a real web view, served by the program's scheme
// handler under the served policy: every asset loads with no violation, and
// the policy's script hash is that of the script as served.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "asset_sources.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "lib/context/app_context.h"
#include "lib/context/asset_server.h"
#include "platform/page_bridge/bridge_script.h"
#include "platform/linux/scheme_handler.h"
#include "platform/linux/script_answer.h"
#include "support/display.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

// Records, from the document's start, every policy violation and every
// element's load or failed load (neither bubbles; both pass the document in
// the capture phase).
constexpr const char* kViolationRecorder = R"JS(
window.__violations = [];
window.__loaded = [];
window.__failed = [];
document.addEventListener("securitypolicyviolation",
  (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI), true);
const where = (e) => new URL(e.target.src || e.target.href).pathname;
document.addEventListener("load", (e) => { if (e.target.src || e.target.href) window.__loaded.push(where(e)); }, true);
document.addEventListener("error", (e) => { if (e.target.src || e.target.href) window.__failed.push(where(e)); }, true);
)JS";

// Loads each asset the way a page does, under the page's policy, and reports
// what the page saw: the policy header, each script's SHA-256, the resources
// it loaded and what failed.
constexpr const char* kLoadEverything = R"JS(
const failures = [];
const load = {
  js: (key) => import(key),
  css: (key) => new Promise((ok, no) => {
    const l = document.createElement("link");
    l.rel = "stylesheet"; l.href = key; l.onload = ok; l.onerror = () => no(new Error("no style sheet"));
    document.head.append(l);
  }),
  svg: (key) => new Promise((ok, no) => {
    const i = new Image(); i.onload = ok; i.onerror = () => no(new Error("no image")); i.src = key;
  }),
  woff2: (key) => new FontFace("f" + key.length, "url(" + key + ")").load(),
  html: (key) => fetch(key).then((r) => { if (!r.ok) throw new Error("status " + r.status); }),
};
for (const key of keys) {
  const ext = key.slice(key.lastIndexOf(".") + 1);
  try {
    if (!load[ext]) throw new Error("no loader");
    await load[ext](key);
  } catch (e) {
    failures.push(key + ": " + e);
  }
}
const page = await fetch("/index.html");
const pageText = await page.clone().text();
const elsewhere = await fetch("/settings");
const fallback = { same: (await elsewhere.text()) === pageText,
  policy: elsewhere.headers.get("content-security-policy") === page.headers.get("content-security-policy") };
const hashes = {};
for (const key of keys.filter((k) => k.endsWith(".js"))) {
  const digest = await crypto.subtle.digest("SHA-256", await (await fetch(key)).arrayBuffer());
  hashes[key] = btoa(String.fromCharCode(...new Uint8Array(digest)));
}
return JSON.stringify({ policy: page.headers.get("content-security-policy"), fallback, hashes, failures,
  loaded: window.__loaded, failed: window.__failed, violations: window.__violations });
)JS";

// Replies to every bridge message with the JSON text {"ok":1}; returning TRUE tells WebKit that
// the reply is handled here.
gboolean answer_bridge(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // Every built-in the page calls here (its event listeners) succeeds.
  JSCValue* ok = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":1}");
  webkit_script_message_reply_return_value(reply, ok);
  g_object_unref(ok);
  return TRUE;
}

// Each test gets a temporary home, a private X display and a private session bus, so WebKit
// touches neither the user's files nor the running desktop; the destructor releases the web
// context and the window.
class EmbeddedPage : public ::testing::Test {
 protected:
  EmbeddedPage() {
    // HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR all point inside the temporary directory;
    // owner-only permissions match what the XDG runtime directory requires.
    for (auto [k, sub] : {std::pair{"HOME", ""}, {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}}) {
      auto dir = home / sub;
      std::filesystem::create_directories(dir);
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
      setenv(k, dir.c_str(), 1);
    }
    // NO_AT_BRIDGE keeps GTK off the accessibility bus, and GDK_BACKEND forces X11 so the private
    // display is used.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    // The tests run as root in a container: WebKit's sandbox cannot start there.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    display = std::make_unique<test::PrivateDisplay>();
    bus = std::make_unique<test::PrivateSessionBus>();
  }
  // Destroys the window before dropping the context, then drains pending main-loop events so that
  // callbacks queued by the teardown run within this test.
  ~EmbeddedPage() override {
    if (window) gtk_widget_destroy(window);
    if (context) g_object_unref(context);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // Runs the GLib main loop without blocking until pred holds, sleeping 2 ms whenever no event was
  // pending; returns false once the limit, 60 s by default, has passed.
  template <class P>
  bool spin_until(P pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
  }

  // Opens the page in a web view of the program's own scheme, with the
  // page bridge and the violation recorder injected at document start.
  WebKitWebView* open(std::shared_ptr<AssetProvider> assets) {
    // GTK must be initialised on the private display before any widget is made.
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
    // An ephemeral context keeps nothing on disk between runs.
    context = webkit_web_context_new_ephemeral();
    platform::register_app_scheme(context, "tavik", std::move(assets));
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler is registered with replies so the page's calls can await answers; answer_bridge,
    // connected for the "tavik" detail, supplies them.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, platform::kBridgeHandlerName,
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::tavik", G_CALLBACK(answer_bridge), nullptr);
    // The recorder is added first, so its listeners exist before the bridge script and any page
    // script run.
    for (const std::string& script :
         {std::string(kViolationRecorder), platform::bridge_script(platform::BridgeChannel::webkit, "settings", "settings")}) {
      WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, s);
      webkit_user_script_unref(s);
    }
    WebKitSettings* settings = webkit_settings_new();
    // Hardware acceleration is turned off for the virtual display.
    g_object_set(settings, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The same 460 × 590 size as the settings window the second-instance test expects.
    gtk_window_set_default_size(GTK_WINDOW(window), 460, 590);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    // A capture-less lambda, turned into a plain function pointer by unary + as G_CALLBACK needs;
    // it sets loaded once the load finishes.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                       if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    webkit_web_view_load_uri(view, "tavik://localhost/index.html");
    // Waits until the page load finishes, or at most 60 s.
    EXPECT_TRUE(spin_until([&] { return loaded; }));
    return view;
  }

  // Runs an async function body in the page; its result as text.
  std::string run(WebKitWebView* view, const std::string& body, GVariant* args) {
    // The answer is shared with the callback, so it stays valid whichever ends first, the callback
    // or the wait.
    auto answer = std::make_shared<test::ScriptAnswer>();
    // The body runs as an async JavaScript function, so it may await; each entry of args becomes a
    // named variable in it.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, args, nullptr, nullptr, nullptr,
        test::receive_script_answer<webkit_web_view_call_async_javascript_function_finish>,
        test::script_answer_data(answer));
    EXPECT_TRUE(spin_until([&] { return answer->done; }));
    return answer->text;
  }

  test::TempDir home;
  std::unique_ptr<test::PrivateDisplay> display;
  std::unique_ptr<test::PrivateSessionBus> bus;
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  bool loaded = false;
};

// Returns a static empty value for a missing key, so chained lookups such as at(at(x, "a"), "b")
// never dereference null.
const JsonValue& at(const JsonValue& object, std::string_view key) {
  static const JsonValue none;
  const JsonValue* v = object.find(key);
  return v ? *v : none;
}

std::vector<std::string> strings(const JsonValue& list) {
  std::vector<std::string> out;
  for (const JsonValue& v : list.items()) out.push_back(v.as_string());
  return out;
}

TEST_F(EmbeddedPage, LoadsEveryAssetUnderThePolicyWhoseHashIsThatOfTheServedScript) {
  // The context serves the page, while a separate table lists the asset keys and their bytes for
  // the checks.
  AppContext app = build_context(embedded_asset_table()).value();
  AssetTable table = embedded_asset_table();
  WebKitWebView* view = open(app.assets);

  std::vector<std::string> keys;
  for (const AssetEntry& e : table.asset_entries()) keys.emplace_back(e.key);
  JsonValue key_list = JsonValue::array();
  for (const std::string& k : keys) key_list.items().push_back(JsonValue::string(k));
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  std::string keys_json = to_json(key_list);
  // The keys travel as one JSON string in the keysText argument, which the prepended line parses
  // into keys before the loader body runs.
  g_variant_builder_add(&args, "{sv}", "keysText", g_variant_new_string(keys_json.c_str()));
  std::string text =
      run(view, std::string("const keys = JSON.parse(keysText);\n") + kLoadEverything, g_variant_builder_end(&args));
  auto parsed = parse_json(text);
  ASSERT_TRUE(parsed) << text;
  const JsonValue& seen = *parsed;

  // Empty lists mean that every loader resolved, no directive was violated and no element failed
  // to load.
  EXPECT_EQ(strings(at(seen, "failures")), std::vector<std::string>{});
  EXPECT_EQ(strings(at(seen, "violations")), std::vector<std::string>{});
  EXPECT_EQ(strings(at(seen, "failed")), std::vector<std::string>{});
  // /settings is not an asset, so the server's fallback must give it the index page with the same
  // policy.
  EXPECT_TRUE(at(at(seen, "fallback"), "same").as_bool()) << "an unknown path gets the page";
  EXPECT_TRUE(at(at(seen, "fallback"), "policy").as_bool()) << "and its policy";

  // The page's own references were all loaded, from its own origin.
  std::string page = *table.get_asset("/index.html");
  std::set<std::string> loaded_paths;
  for (const std::string& p : strings(at(seen, "loaded"))) loaded_paths.insert(p);
  int references = 0;
  for (std::string_view attribute : {"src=\"/assets/", "href=\"/assets/"}) {
    // Visits each occurrence of the attribute; start backs up 8 characters, the length of
    // "/assets/", so for src="/assets/a.js" the path runs from that slash to the closing quote and
    // reads /assets/a.js. This loop's at shadows the function at.
    for (size_t at = page.find(attribute); at != std::string::npos; at = page.find(attribute, at + 1)) {
      size_t start = at + attribute.size() - 8;
      std::string path = page.substr(start, page.find('"', start) - start);
      ++references;
      EXPECT_TRUE(loaded_paths.count(path)) << path;
    }
  }
  EXPECT_GT(references, 0);

  // The policy as the page received it holds each script's hash as the page computed it.
  std::string policy = at(seen, "policy").as_string();
  // The header the page saw equals what the asset server returns for /index.html.
  EXPECT_EQ(policy, *app.assets->serve("/index.html")->content_security_policy);
  EXPECT_TRUE(policy.starts_with(app.config.csp + "; script-src 'self' ")) << policy;
  int scripts = 0;
  for (const std::string& key : keys) {
    if (!key.ends_with(".js")) continue;
    ++scripts;
    // The browser's SHA-256 of each served script, base64-encoded in the page, must equal the
    // test's own hash source for the table bytes and appear in the policy after a space.
    std::string source = "'sha256-" + at(at(seen, "hashes"), key).as_string() + "'";
    EXPECT_EQ(source, test::sha256_source_of(*table.get_asset(key))) << key;
    EXPECT_NE(policy.find(" " + source), std::string::npos) << key;
  }
  EXPECT_GT(scripts, 0);

  // The recorder does hear violations: an inline script is one.
  std::string after = run(view, R"JS(
    // The report comes as an event of its own, after the recorder's listener.
    const reported = new Promise((r) => document.addEventListener("securitypolicyviolation", r, { once: true }));
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true;";
    document.head.append(s);
    await reported;
    return JSON.stringify({ ran: !!window.__inlineRan, violations: window.__violations });
  )JS",
                          nullptr);
  auto blocked = parse_json(after);
  ASSERT_TRUE(blocked) << after;
  EXPECT_FALSE(at(*blocked, "ran").as_bool());
  // Exactly one violation, so none were recorded during the asset loads before it.
  ASSERT_EQ(at(*blocked, "violations").items().size(), 1u);
  EXPECT_TRUE(strings(at(*blocked, "violations"))[0].starts_with("script-src")) << after;
}

}  // namespace
}  // namespace tavik
