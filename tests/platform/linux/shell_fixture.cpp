/*
 * Builds a GTK shell for tests inside a temporary home with its own display and session bus, and
 * serves it a page whose module script reports back through the "report" command. The constructor
 * routes the shell's page invocations to a router over the fixture's dispatcher. The "report"
 * command and page-load callbacks append to reports and loaded under mu. wait_report and
 * page_loaded read those lists while the helpers spin the GLib main loop. Tests steer pages with
 * control(), which emits a "control" event that each page filters by its window label or "*".
 */
#include "shell_fixture.h"

#include <stdlib.h>

#include <algorithm>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "lib/context/command_access_record.h"
#include "script_answer.h"

namespace tavik::test {

namespace {

// The page's inline script sets window.inlineRan, and /report.js loads as a module; with the
// served policy "default-src 'self'", the "loaded" report shows whether the inline script ran.
constexpr const char* kReportPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>test</title>
<script>window.inlineRan = true;</script>
<script type="module" src="/report.js"></script>
</head><body><p id="text">report page</p></body></html>
)HTML";

// The page reports what it sees through the command "report", and does what
// the event "control" tells it to.
constexpr const char* kReportScript = R"JS(
const t = window.__TAVIK__;
const label = t.metadata.currentWindow.label;
const report = (name, value) => t.invoke("report", { name, value });

async function listen(event, fn) {
  const handler = t.registerCallback(fn);
  const id = await t.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
  return async () => {
    t.unregisterListener(event, id);
    await t.invoke("plugin:event|unlisten", { event, eventId: id });
  };
}

let pings = [];
let stopPings = null;

async function act(p) {
  switch (p.do) {
    case "echo": return report("echo", await t.invoke("echo", p.args));
    case "fail":
      try { await t.invoke("fail", {}); return report("fail", "resolved"); }
      catch (e) { return report("fail", { type: typeof e, value: e }); }
    case "refused":
      try { await t.invoke(p.command, {}); return report("refused", "resolved"); }
      catch (e) { return report("refused", e); }
    case "unlisten": await stopPings(); return report("unlistened", null);
    case "pings": return report("pings", pings);
    case "navigate": location.href = p.url; return report("navigating", null);
    case "link": {
      // A link over the whole page, opening in a new window.
      document.getElementById("out")?.remove();
      const a = document.createElement("a");
      a.id = "out";
      a.href = p.url;
      a.target = "_blank";
      a.textContent = "out";
      Object.assign(a.style, { position: "fixed", left: "0", top: "0", right: "0", bottom: "0", display: "block" });
      document.body.append(a);
      a.addEventListener("click", () => report("clicked", null));
      return report("linked", null);
    }
    case "where": return report("where", location.href);
  }
}

(async () => {
  report("loaded", {
    window: label,
    webview: t.metadata.currentWebview.label,
    inlineRan: window.inlineRan === true,
    origin: location.origin,
  });
  stopPings = await listen("ping", (e) => { pings.push(e.payload); report("ping", e.payload); });
  await listen("control", (e) => {
    if (e.payload.to === label || e.payload.to === "*") act(e.payload);
  });
  report("ready", null);
})();
)JS";

}  // namespace

// Pages a test puts in extra are checked first, so they can replace "/" or "/report.js"; any other
// unknown path gives nullopt.
std::optional<AssetResponse> TestPages::serve(std::string_view path) {
  if (auto it = extra.find(path); it != extra.end()) return it->second;
  if (path == "/report.js") return AssetResponse{kReportScript, "text/javascript", std::nullopt};
  if (path == "/" || path == "/index.html")
    return AssetResponse{kReportPage, "text/html", std::string("default-src 'self'")};
  return std::nullopt;
}

// HOME and each XDG folder point inside the temporary directory, each made with owner-only
// permissions; HOME takes the empty sub-path, so it is the temporary directory itself.
ShellFixture::ShellFixture() {
  for (auto [k, sub] : {std::pair{"HOME", ""},
                        {"XDG_CONFIG_HOME", "config"},
                        {"XDG_DATA_HOME", "data"},
                        {"XDG_CACHE_HOME", "cache"},
                        {"XDG_RUNTIME_DIR", "run"}}) {
    auto dir = home / sub;
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    setenv(k, dir.c_str(), 1);
  }
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  // The tests run as root in a container: WebKit's sandbox cannot start there.
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  display = std::make_unique<PrivateDisplay>();
  bus = std::make_unique<PrivateSessionBus>();

  // Stores the calling window's label with the name and value. A missing name or value makes the
  // page's invoke reject with "bad report". Locked because wait_report reads and erases reports on
  // the test thread.
  commands.add("report", [this](CommandContext& ctx, const CommandArgs& args) -> CommandResult {
    auto name = args.string("name");
    auto value = args.value("value");
    if (!name || !value) return Err(std::string("bad report"));
    std::lock_guard lock(mu);
    reports.push_back({ctx.window_label, *name, *value});
    return JsonValue::null();
  });
  // Hands back whatever args.value("value") yields, so the page's invoke resolves to it unchanged.
  commands.add("echo", [](CommandContext&, const CommandArgs& args) -> CommandResult { return args.value("value"); });
  commands.add("fail", [](CommandContext&, const CommandArgs&) -> CommandResult {
    return Err(std::string("The request was rejected."));
  });

  platform::ShellConfig config;
  config.assets = pages;
  config.default_icon = kTestIcon;
  config.page_background = kPageBackground;
  // Records each label whose page finished loading, under the same mutex as reports, for
  // page_loaded to find.
  config.on_page_loaded = [this](std::string_view label) {
    std::lock_guard lock(mu);
    loaded.emplace_back(label);
  };
  // A shell that cannot be made throws here, failing the test before its body runs.
  auto made = platform::GtkShell::create(std::move(config));
  if (!made) throw std::runtime_error("no shell: " + made.error());
  shell = std::move(made).value();
  // The router takes the shell, so it is made after create; every page invocation then goes
  // through router->route.
  router = std::make_unique<CommandRouter>(
      *shell, std::make_shared<const CommandAccessRecord>(CommandAccessRecord::build().value()), commands);
  shell->set_invoke_handler([this](Invocation inv) { router->route(std::move(inv)); });
}

// Drops the shell first, then spins 50 ms so the main loop runs what the teardown queued before
// the remaining members are destroyed.
ShellFixture::~ShellFixture() {
  shell.reset();
  spin_for(std::chrono::milliseconds(50));
}

// Runs the loop for the whole span even when nothing happens; an idle non-blocking iteration
// sleeps 2 ms instead of busy waiting.
void ShellFixture::spin_for(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

// Takes the first matching report and erases it, so two waits for one name consume two reports in
// order of arrival. On timeout the test fails and the string "<missing>" is returned.
JsonValue ShellFixture::wait_report(const std::string& window, const std::string& name) {
  std::optional<JsonValue> found;
  bool ok = spin_until([&] {
    std::lock_guard lock(mu);
    for (auto it = reports.begin(); it != reports.end(); ++it) {
      if (it->window == window && it->name == name) {
        found = it->value;
        reports.erase(it);
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(ok) << "no report " << name << " from " << window;
  return found.value_or(JsonValue::string("<missing>"));
}

// The payload is extra plus "to" and "do"; for example, control("*", "where") makes every report
// page answer with a "where" report carrying its location.href.
void ShellFixture::control(const std::string& to, const std::string& what, JsonValue extra) {
  JsonValue payload = std::move(extra);
  payload.push("to", JsonValue::string(to));
  payload.push("do", JsonValue::string(what));
  shell->emit("control", payload);
}

// True once on_page_loaded has fired for that label; the list is only ever appended to.
bool ShellFixture::page_loaded(const std::string& label) {
  std::lock_guard lock(mu);
  return std::find(loaded.begin(), loaded.end(), label) != loaded.end();
}

// When several toplevels share the title, the last one in the toolkit's list wins; with none,
// nullptr.
GtkWindow* ShellFixture::toplevel(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const gchar* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && title == t) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

// Takes the window's single child as its web view; a null window gives null.
WebKitWebView* ShellFixture::view_of(GtkWindow* window) {
  return window ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))) : nullptr;
}

// Waits up to limit; on timeout the test fails with the script shown and the text is whatever was
// written by then, empty if no answer came.
std::string ShellFixture::evaluate(WebKitWebView* view, const std::string& script, std::chrono::seconds limit) {
  auto answer = std::make_shared<ScriptAnswer>();
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      receive_script_answer<webkit_web_view_evaluate_javascript_finish>,
                                      script_answer_data(answer));
  EXPECT_TRUE(spin_until([&] { return answer->done; }, limit)) << script;
  return answer->text;
}

}  // namespace tavik::test
