// Every command from a real page: the GTK shell and its bridge, a page that
// calls the commands and counts "state-changed", the local test server, a
// private configuration folder and a real start-at-login entry.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "commands/command_rig.h"
#include "commands/command_table.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "lib/dictation_wiring.h"
#include "platform/link_opener.h"
#include "platform/linux/shell_fixture.h"
#include "platform/linux/xdg_autostart.h"
#include "settings/record_json.h"
#include "support/child_process.h"
#include "support/fake_keyboard.h"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Credentials handed to the test server; a successful sign_in must store a session holding exactly
// this token and e-mail.
constexpr const char* kEmail = "tester@tavik.example";
constexpr const char* kToken = "test-token-0123456789";

// Calls what the test asks for and reports the outcome with the number of
// "state-changed" events that arrived before it.
constexpr const char* kCommandsPage = R"HTML(<!doctype html>
<html><head><meta charset="UTF-8"><title>commands</title>
<script type="module" src="/commands.js"></script></head><body></body></html>
)HTML";
// The page counts a "state-changed" with a null payload as 1 and any other payload as 1000, so an
// unexpected payload shows up as a wrong count. On a "control" event addressed to its own window
// label, it invokes the named command and reports ok or error with the changes seen meanwhile. It
// reports "ready" only after both listeners are registered.
constexpr const char* kCommandsScript = R"JS(
const t = window.__TAVIK__;
const label = t.metadata.currentWindow.label;
const report = (name, value) => t.invoke("report", { name, value });
let changes = 0;
const listen = (event, fn) =>
  t.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: t.registerCallback(fn) });
(async () => {
  await listen("state-changed", (e) => { changes += e.payload === null ? 1 : 1000; });
  await listen("control", async (e) => {
    const p = e.payload;
    if (p.to !== label || p.do !== "call") return;
    const before = changes;
    let out;
    try { out = { ok: await t.invoke(p.command, p.args) }; }
    catch (err) { out = { error: err }; }
    out.changes = changes - before;
    report("call", out);
  });
  report("ready", null);
})();
)JS";

// The browser as the commands see it: records each address it is asked to open.
class RecordingLinks final : public platform::LinkOpener {
 public:
  // Always succeeds; unlike the rig's OpenedLinks, it has no refusal switch.
  Result<void, std::string> open(std::string_view url) override {
    std::lock_guard lock(mu_);
    opened_.emplace_back(url);
    return {};
  }
  // Returns a copy taken under the lock rather than a reference to the guarded vector.
  std::vector<std::string> taken() {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> opened_;
};

class TestServer {
 public:
  // Starts the server process, which must print its port as the first line on its output within 20
  // s; otherwise construction throws and the fixture fails before any window exists.
  explicit TestServer(const fs::path& record) : record_(record) {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{TAVIK_TEST_SERVER, "--record", record.string(), "--token", kToken, "--email", kEmail,
                                 "--password", "let-me-in", "--silent-email", "quiet@tavik.example"},
        std::map<std::string, std::string>{}, 1, false);
    auto port = process_->read_line(20s);
    if (!port) throw std::runtime_error("the test server did not start");
    url_ = "http://127.0.0.1:" + *port;
  }
  ~TestServer() { process_->stop(); }
  const std::string& url() const { return url_; }
  std::vector<JsonValue> requests() const {
    std::vector<JsonValue> out;
    std::ifstream in(record_);
    // Lines that do not parse as JSON are skipped rather than failing the read.
    for (std::string line; std::getline(in, line);) {
      if (auto v = parse_json(line)) out.push_back(std::move(v).value());
    }
    return out;
  }

 private:
  fs::path record_;
  std::unique_ptr<ChildProcess> process_;
  std::string url_;
};

struct Outcome {
  std::optional<JsonValue> ok;
  std::optional<std::string> error;
  // Stays -1 when the page's report carries no integer count.
  int64_t changes = -1;
};

class CommandsPage : public ShellFixture {
 protected:
  std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();

  // Registers every command, serves the page and its script from memory, builds the state, then
  // opens the page and blocks until it reports ready.
  CommandsPage() {
    register_commands(commands);
    pages->extra["/commands.html"] = AssetResponse{kCommandsPage, "text/html", std::string("default-src 'self'")};
    pages->extra["/commands.js"] = AssetResponse{kCommandsScript, "text/javascript", std::nullopt};

    // The state as the setup hook builds it, over the real HTTP client and key machinery.
    auto shared = std::make_shared<SharedState>();
    shared->config_dir = config;
    Settings s = Settings::defaults();
    // server is a member initialised before this body runs, so its port is already known here.
    s.backend_url = server.url();
    shared->settings.set(s);
    shared->http_client = build_http_client();
    state->shared = shared;
    state->engine = engine.engine;
    DictationPlatform platform;
    platform.open_keyboard = keyboard->opener();
    // No key sender for masking: the lambda yields an empty pointer.
    platform.masking_key_sender = [] { return std::shared_ptr<KeySender>(); };
    // Real hotkey threads over the fake keyboard. If they cannot start, the fixture throws; the
    // handle kept in state->hotkey is what the destructor stops.
    auto listener = start_hotkey_threads("KEY_RIGHTCTRL", hotkey_handler(engine.engine), platform);
    if (!listener) throw std::runtime_error("no key machinery: " + listener.error().describe());
    state->hotkey.set(std::move(listener).value());
    shell->managed_state().manage(state);
    shell->managed_state().manage(std::shared_ptr<platform::StartAtLogin>(autostart));
    shell->managed_state().manage(std::shared_ptr<platform::LinkOpener>(links));
    shell->managed_state().manage(std::make_shared<TrayHintItem>(tray));

    WindowOptions o;
    o.label = "settings";
    o.url = "commands.html";
    o.title = "Tavik Settings";
    if (!shell->create_window(o)) throw std::runtime_error("no window");
    // Calls are sent only once the page listens for them.
    wait_report("settings", "ready");
  }
  ~CommandsPage() override {
    // Stops the hotkey threads only if the constructor got as far as storing them.
    if (auto l = state->hotkey.lock(); l->has_value()) stop_hotkey_threads(**l);
  }

  // Sends the command as a "control" event to the settings window and blocks for the page's "call"
  // report. A non-string error is kept as its JSON text, so errors always compare as strings.
  Outcome call(const std::string& command, std::string_view args = "{}") {
    JsonValue extra = JsonValue::object();
    extra.push("command", JsonValue::string(command));
    extra.push("args", parse_json(args).value());
    control("settings", "call", std::move(extra));
    JsonValue r = wait_report("settings", "call");
    Outcome out;
    if (auto* ok = r.find("ok")) out.ok = *ok;
    if (auto* e = r.find("error")) out.error = e->is_string() ? e->as_string() : to_json(*e);
    if (auto* c = r.find("changes")) out.changes = c->as_int64().value_or(-1);
    return out;
  }
  // A refusal that told nobody.
  void expect_refused(const std::string& command, std::string_view args, const std::string& text) {
    SCOPED_TRACE(command + " " + std::string(args));
    Outcome out = call(command, args);
    EXPECT_FALSE(out.ok) << (out.ok ? to_json(*out.ok) : "");
    EXPECT_EQ(out.error, text);
    EXPECT_EQ(out.changes, 0);
  }
  // A success; gives the reply.
  JsonValue expect_answer(const std::string& command, std::string_view args, int64_t changes) {
    SCOPED_TRACE(command + " " + std::string(args));
    Outcome out = call(command, args);
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(out.changes, changes) << "state-changed arrives before the reply, once";
    return out.ok.value_or(JsonValue::string("<none>"));
  }

  fs::path config = home / "config" / "com.tavik.desktop";
  // Started at construction, before the constructor body reads its address; its request record
  // lives under the fixture's temporary home.
  TestServer server{home / "requests.jsonl"};
  EngineRig engine;
  std::shared_ptr<FakeKeyboard> keyboard = std::make_shared<FakeKeyboard>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  // A real autostart writer rooted at home/config, so enabling creates the entry the test checks
  // under its autostart folder.
  std::shared_ptr<platform::XdgAutostart> autostart =
      std::make_shared<platform::XdgAutostart>(home / "config", "Tavik", fs::path("/usr/bin/tavik"));
  std::shared_ptr<TrayTexts> tray = std::make_shared<TrayTexts>();
};

TEST_F(CommandsPage, EveryCommandAnswersThePage) {
  const std::string url = server.url();
  const std::string refused_address =
      "The server address must start with https:// (http:// is only allowed for localhost).";

  // A string argument is still answered. With no session yet, email is null.
  JsonValue first = expect_answer("get_state", R"("anything")", 0);
  EXPECT_TRUE(first.find("email")->is_null());
  EXPECT_EQ(first.find("settings")->find("backend_url")->as_string(), url);
  EXPECT_EQ(first.find("version")->as_string(), "0.1.0");
  // Command names match exactly, so a change of case is not found.
  expect_refused("Get_State", "{}", "Command Get_State not found");

  // save_settings: each refusal in the order of the checks, nothing stored.
  expect_refused("save_settings", R"({"backendUrl":"x","hotkey":"KEY_F9"})",
                 "invalid args `language` for command `save_settings`: command save_settings missing required key "
                 "language");
  // With the address, language and hotkey all bad, only the address is named. Fixing each in turn
  // shows the order: address, then language, then hotkey.
  expect_refused("save_settings", R"({"backendUrl":"http://tavik.example","hotkey":"KEY_NOPE","language":"x1"})",
                 refused_address);
  expect_refused("save_settings", R"({"backendUrl":"https://a.example","hotkey":"KEY_NOPE","language":"x1"})",
                 "Language must be a code such as \"en\", or empty for automatic.");
  expect_refused("save_settings", R"({"backendUrl":"https://a.example","hotkey":"KEY_NOPE","language":""})",
                 "unknown key \"KEY_NOPE\"");
  EXPECT_FALSE(fs::exists(config / "settings.json"));

  // Surrounding spaces and trailing slashes go from the address, and the language is trimmed and
  // lower-cased. One "state-changed" arrives before the reply.
  JsonValue saved =
      expect_answer("save_settings", R"({"backendUrl":" )" + url + R"(// ","hotkey":"KEY_F9","language":" EN "})", 1);
  EXPECT_EQ(
      to_json(*saved.find("settings")),
      R"({"backend_url":")" + url + R"(","hotkey":"KEY_F9","language":"en","onboarded":false,"autostart_set":false})");
  // Field order: backend_url, hotkey, language, onboarded, autostart_set.
  Settings on_disk{url, "KEY_F9", "en", false, false};
  EXPECT_EQ(load_json_file<Settings>(config, kSettingsFile), on_disk);
  // The tray hint names the key without its "KEY_" prefix.
  EXPECT_EQ(tray->texts, std::vector<std::string>{"hint: Hold F9 to talk"});

  // Start at login: the real entry.
  fs::path entry = home / "config" / "autostart" / "Tavik.desktop";
  // A string where a boolean is expected fails argument parsing.
  expect_refused("set_start_at_login", R"({"enabled":"yes"})",
                 "invalid args `enabled` for command `set_start_at_login`: invalid type: string, expected a boolean");
  EXPECT_TRUE(expect_answer("set_start_at_login", R"({"enabled":true})", 1).find("start_at_login")->as_bool());
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_FALSE(expect_answer("set_start_at_login", R"({"enabled":false})", 1).find("start_at_login")->as_bool());
  EXPECT_FALSE(fs::exists(entry));

  // Account.
  expect_refused("sign_in", R"({"email":"tester@tavik.example","password":"wrong"})",
                 "Unable to sign in with the given credentials.");
  // The address started as --silent-email is answered with the generic rejection text.
  expect_refused("sign_in", R"({"email":"quiet@tavik.example","password":"x"})", "The request was rejected.");
  expect_refused("sign_in", R"({"email":"tester@tavik.example"})",
                 "invalid args `password` for command `sign_in`: command sign_in missing required key password");
  // None of the refusals wrote a session.
  EXPECT_FALSE(fs::exists(config / "session.json"));
  // The e-mail is trimmed of spaces and the newline; the stored session holds the server's token.
  JsonValue in = expect_answer("sign_in", R"({"email":"  tester@tavik.example\n","password":"let-me-in"})", 1);
  EXPECT_EQ(in.find("email")->as_string(), kEmail);
  EXPECT_EQ(load_json_file<Session>(config, kSessionFile), (Session{kToken, kEmail}));

  // The sign-up page is the server address plus /signup, and opening it changes no state.
  expect_answer("open_signup", "{}", 0);
  EXPECT_EQ(links->taken(), std::vector<std::string>{url + "/signup"});

  JsonValue out = expect_answer("sign_out", "{}", 1);
  EXPECT_TRUE(out.find("email")->is_null());
  EXPECT_FALSE(fs::exists(config / "session.json"));
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  const JsonValue& last = requests.back();
  EXPECT_EQ(last.find("path")->as_string(), "/api/accounts/signout/");
  // The last recorded request must be the sign-out call, answered 200.
  EXPECT_EQ(last.find("status")->as_int64(), 200) << "the server accepted the token and the empty body";

  // Permissions: none of the kinds exists here, and no setup is shipped.
  expect_refused("open_permission_settings", R"({"permission":"microphone"})",
                 "\"microphone\" is not a permission on this platform");
  // The embedded quote is escaped inside the quoted name in the error text.
  expect_refused("request_permission", R"({"permission":"in\"put"})",
                 "\"in\\\"put\" is not a permission on this platform");
  expect_refused("run_permission_setup", "{}", "The setup script is missing from this installation.");

  // The welcome flow.
  EXPECT_TRUE(expect_answer("open_onboarding", "{}", 0).is_null());
  ASSERT_TRUE(spin_until([&] { return shell->window_exists("onboarding"); }));
  EXPECT_TRUE(expect_answer("finish_onboarding", "{}", 0).is_null());
  ASSERT_TRUE(spin_until([&] { return !shell->window_exists("onboarding"); }));
  // finish_onboarding marks onboarded in the file and get_state reports it, though neither call
  // counted a "state-changed" here.
  on_disk.onboarded = true;
  EXPECT_EQ(load_json_file<Settings>(config, kSettingsFile), on_disk);
  EXPECT_TRUE(expect_answer("get_state", "{}", 0).find("settings")->find("onboarded")->as_bool());
}

}  // namespace
}  // namespace tavik::test
