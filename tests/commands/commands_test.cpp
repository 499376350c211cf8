// The command bodies over a recording shell and a scripted server.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>

#include "commands/account_commands.h"
#include "commands/command_rig.h"
#include "commands/command_table.h"
#include "commands/input_rules.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "settings/record_json.h"
#include "support/fake_http_transport.h"
#include "support/fake_shell.h"
#include "support/file_holder.h"
#include "support/log_capture.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using Outcome = Result<JsonValue, std::string>;
namespace fs = std::filesystem;

JsonValue json(std::string_view text) { return parse_json(text).value(); }

// A transport that holds every request until the test lets it go.
class HeldTransport : public test::FakeHttpTransport {
 public:
  // Each request bumps arrived and wakes any waiter, then blocks until release. After that the
  // base fake answers it, so once released the gate stays open for every later request.
  Result<std::unique_ptr<HttpReply>, std::string> send(const HttpRequest& request) override {
    {
      std::unique_lock lock(gate_mu);
      ++arrived;
      gate_cv.notify_all();
      gate_cv.wait(lock, [&] { return released; });
    }
    return FakeHttpTransport::send(request);
  }
  void wait_arrival() {
    std::unique_lock lock(gate_mu);
    // Fails the test, returning from this function only, if no request arrives within 20 s.
    ASSERT_TRUE(gate_cv.wait_for(lock, 20s, [&] { return arrived > 0; }));
  }
  void release() {
    std::lock_guard lock(gate_mu);
    released = true;
    gate_cv.notify_all();
  }
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  int arrived = 0;
  bool released = false;
};

class Commands : public ::testing::Test {
 protected:
  Commands() { register_commands(commands); }

  // Dispatches one command as if from the settings page's own window and returns a future that the
  // reply fulfils. The test fails if the dispatcher refuses it.
  std::future<Outcome> start(std::string command, std::string_view args = "{}") {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    Invocation inv;
    inv.command = std::move(command);
    inv.args = json(args);
    inv.window_label = "settings";
    inv.webview_label = "settings";
    inv.own_page = true;
    inv.reply = Reply([promise](Outcome o) { promise->set_value(std::move(o)); });
    EXPECT_TRUE(commands.dispatch(inv, shell));
    return answer;
  }
  Outcome call(std::string command, std::string_view args = "{}") {
    auto answer = start(std::move(command), args);
    // Waits at most 20 s for the reply before taking it.
    EXPECT_EQ(answer.wait_for(20s), std::future_status::ready);
    return answer.get();
  }
  size_t state_changes() {
    std::lock_guard lock(shell.mu);
    size_t n = 0;
    // Counts only "state-changed" among everything the shell emitted, under the shell's lock.
    for (auto& e : shell.emitted) n += e.event == "state-changed";
    return n;
  }
  std::optional<Settings> settings_file() { return load_json_file<Settings>(rig.dir, kSettingsFile); }
  std::optional<Session> session_file() { return load_json_file<Session>(rig.dir, kSessionFile); }

  test::FakeShell shell;
  std::shared_ptr<HeldTransport> server = std::make_shared<HeldTransport>();
  // Needs shell and server already built, which their declaration order guarantees; the
  // four-thread runtime lets commands started with start() overlap.
  test::CommandRig rig{shell, server};
  TaskRuntime runtime{4};
  CommandDispatcher commands{runtime};
};

// Both commands run concurrently on the runtime, and 60 rounds give the race many chances. The
// language alternates, so each round's expected value differs from the last.
TEST_F(Commands, ASaveRacingAFinishLosesNeither) {
  // Without one writer at a time each copies the settings, writes and stores
  // its copy, and the later store undoes the earlier change.
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // Reset each round so onboarded starts false and only this round's finish can set it.
    rig.shared().settings.set(Settings::defaults());
    std::string language = round % 2 ? "de" : "fr";
    auto save = start("save_settings",
                      R"({"backendUrl":"https://tavik.example","hotkey":"KEY_F9","language":")" + language + "\"}");
    auto finish = start("finish_onboarding");
    ASSERT_TRUE(save.get());
    ASSERT_TRUE(finish.get());
    Settings now = rig.shared().settings.get();
    EXPECT_TRUE(now.onboarded);
    EXPECT_EQ(now.language, language);
    EXPECT_EQ(settings_file(), now) << "the file holds what memory holds";
  }
}

TEST_F(Commands, SignInAnswersTheServersVerdict) {
  // The gate is opened first, so every sign-in gets its scripted reply at once.
  server->release();
  struct Case {
    test::FakeReply reply;
    const char* text;
  };
  // 401 and 403 ask for sign-in, and 429 and 503 say busy. A 400 shows the detail only when the
  // body is JSON with a non-empty detail. 500 and a 200 without an e-mail are server faults. A
  // reply with no status but an error text means unreachable.
  const Case cases[] = {
      {{401}, "Sign in to Tavik first."},
      {{403}, "Sign in to Tavik first."},
      {{429}, "Tavik is busy. Try again in a moment."},
      {{503}, "Tavik is busy. Try again in a moment."},
      {{400, {}, R"({"detail":"Unable to sign in with the given credentials."})"},
       "Unable to sign in with the given credentials."},
      {{400, {}, R"({"detail":""})"}, "The request was rejected."},
      {{400, {}, "not json"}, "The request was rejected."},
      {{500}, "Something went wrong on the Tavik server."},
      {{200, {}, R"({"token":"t"})"}, "Something went wrong on the Tavik server."},
      {{0, {}, "", std::nullopt, std::string("refused")},
       "Can't reach the Tavik server. Check your connection and try again."},
  };
  // A session present before the failures must survive all of them.
  rig.shared().session.set(Session{"old", "old@x.example"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    server->next = c.reply;
    auto out = call("sign_in", R"({"email":"me@x.example","password":"pw"})");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.text);
  }
  EXPECT_EQ(rig.shared().session.get(), (Session{"old", "old@x.example"})) << "the earlier session stays";
  EXPECT_EQ(state_changes(), 0u);

  server->next = {200, {}, R"({"token":"new","email":"Me@X.example"})"};
  // The e-mail is trimmed, but the password is sent exactly as typed, spaces included. The stored
  // e-mail is the server's, with its capitals.
  auto ok = call("sign_in", R"({"email":" \t me@x.example\n","password":" pw "})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->find("email")->as_string(), "Me@X.example") << "the server's e-mail, not the typed one";
  EXPECT_EQ(server->requests().back().body, R"({"client":"desktop","email":"me@x.example","password":" pw "})");
  EXPECT_EQ(session_file(), (Session{"new", "Me@X.example"}));
  EXPECT_EQ(state_changes(), 1u);
}

TEST_F(Commands, ASignInKeepsNoTokenForAServerChangedMeanwhile) {
  // The sign-in is held at the transport while save_settings changes the address, which needs no
  // request of its own. Once released, the answer belongs to the old server and is thrown away.
  server->next = {200, {}, R"({"token":"for-a","email":"me@x.example"})"};
  auto signing_in = start("sign_in", R"({"email":"me@x.example","password":"pw"})");
  server->wait_arrival();
  auto saved = call("save_settings", R"({"backendUrl":"https://b.example","hotkey":"KEY_F9","language":""})");
  ASSERT_TRUE(saved) << saved.error();
  server->release();
  auto out = signing_in.get();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), kServerChangedText);
  // Neither memory nor disk keeps the token the old server issued.
  EXPECT_EQ(rig.shared().session.get(), std::nullopt);
  EXPECT_FALSE(fs::exists(rig.dir / "session.json"));
}

TEST_F(Commands, SaveSettingsStoresNormalisedValuesAndForgetsTheSessionOfAnotherServer) {
  server->release();
  ASSERT_TRUE(save_json_file(rig.dir, kSessionFile, Session{"tok", "me@x.example"}));
  rig.shared().session.set(Session{"tok", "me@x.example"});
  Settings before = Settings::defaults();
  // A trailing slash makes the stored address differ from the normalised one, so the save counts
  // as a server change and signs out.
  before.backend_url = "https://tavik.example/";  // hand-edited: counts as another server
  before.onboarded = true;
  rig.shared().settings.set(before);

  auto out =
      call("save_settings", R"({"backendUrl":" https://tavik.example// ","hotkey":"KEY_NOPE","language":" DE "})");
  ASSERT_TRUE(out) << out.error();
  Settings expected{"https://tavik.example", "KEY_NOPE", "de", true, false};
  EXPECT_EQ(rig.shared().settings.get(), expected) << "without key machinery the id is stored unchecked";
  EXPECT_EQ(settings_file(), expected);
  EXPECT_EQ(rig.shared().session.get(), std::nullopt);
  EXPECT_FALSE(fs::exists(rig.dir / "session.json"));
  EXPECT_TRUE(out->find("email")->is_null());
  // The hint drops "KEY_" even from an unknown id.
  EXPECT_EQ(rig.tray->texts.back(), "hint: Hold NOPE to talk");
  EXPECT_EQ(state_changes(), 1u);
  EXPECT_TRUE(server->requests().empty()) << "a local sign-out only";

  // A failed write changes nothing and tells nobody.
  fs::remove_all(rig.dir);
  std::ofstream(rig.dir) << "a file where the folder should be";
  auto failed = call("save_settings", R"({"backendUrl":"https://other.example","hotkey":"KEY_F9","language":""})");
  ASSERT_FALSE(failed);
#if defined(_WIN32)
  // The error text carries the operating system's message and code, which differ by platform.
  const std::string not_a_folder = "Could not save settings: Directory name invalid. (os error 267)";
#else
  const std::string not_a_folder = "Could not save settings: Not a directory (os error 20)";
#endif
  EXPECT_EQ(failed.error(), not_a_folder);
  // A failed save leaves memory as it was, and finish_onboarding fails on the same write. The
  // "state-changed" count stays at the one from the first save.
  EXPECT_EQ(rig.shared().settings.get(), expected);
  auto finished = call("finish_onboarding");
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), not_a_folder);
  EXPECT_EQ(state_changes(), 1u);
}

// A settings file that another program held through the start: the program
// runs on the defaults and no save replaces the file while it is held. Once
// it is free, a page is shown what it says, and a change lands on it, not on
// the defaults.
TEST_F(Commands, ASettingsFileHeldAtTheStartIsReadOnceFreeAndTheChangeLandsOnIt) {
  // onboarded and autostart_set are true, so they survive only if commands build on the file
  // rather than on the defaults.
  const Settings mine{"https://mine.example", "KEY_F9", "de", true, true};
  struct Row {
    const char* command;
    const char* args;
    Settings expected;
    bool refused_while_held = true;
  };
  // save_settings sets only the address, hotkey and language; the other fields come from the file.
  // get_state is answered while the file is held, but the writers are not.
  const Row rows[] = {
      {"finish_onboarding", "{}", mine},
      {"save_settings", R"({"backendUrl":"https://mine.example","hotkey":"KEY_F10","language":""})",
       Settings{"https://mine.example", "KEY_F10", "", true, true}},
      {"get_state", "{}", mine, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const fs::path dir = rig.dir;
    // Each row starts from a fresh copy of mine on disk.
    ASSERT_TRUE(mine.save(dir));
    const fs::path file = dir / "settings.json";
    {
      test::FileHolder holder(file, test::FileHolder::Way::ShareDelete);
      ASSERT_TRUE(holder.held()) << holder.error();
      // While held, loading with SetAside yields nothing and kept_as_it_is reports true.
      ASSERT_EQ(load_json_file<Settings>(dir, kSettingsFile, Unusable::SetAside), std::nullopt);
      ASSERT_TRUE(kept_as_it_is(dir, kSettingsFile));
      // Memory holds the defaults, as after a start that could not read the file.
      rig.shared().settings.set(Settings::defaults());
      auto held = call(row.command, row.args);
      if (row.refused_while_held) {
        ASSERT_FALSE(held) << "held still";
        // The refusal names the file as in use by another program.
        EXPECT_NE(held.error().find("in use by another program"), std::string::npos) << held.error();
      } else {
        ASSERT_TRUE(held) << held.error();
        EXPECT_EQ(held->find("settings")->find("hotkey")->as_string(), "KEY_RIGHTCTRL") << "the defaults meanwhile";
      }
    }
    {
      // Closed before the command: on Windows an open reader keeps the save
      // from replacing the file ("Access denied").
      std::ifstream in(file, std::ios::binary);
      // The command run while the file was held must not have rewritten it: its bytes still match
      // mine serialised.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), settings_to_json(mine)) << "left as it was";
    }
    // Once free, the same command builds on the file's values: memory and file then hold the row's
    // expected settings, and kept_as_it_is reports false.
    auto done = call(row.command, row.args);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(load_json_file<Settings>(dir, kSettingsFile), row.expected);
    EXPECT_EQ(rig.shared().settings.get(), row.expected);
    EXPECT_FALSE(kept_as_it_is(dir, kSettingsFile));
    if (std::string_view(row.command) == "get_state") {
      EXPECT_EQ(done->find("settings")->find("hotkey")->as_string(), "KEY_F9") << "the page shows the file's values";
    }
  }
}

TEST_F(Commands, SaveSettingsRefusesAnAddressWithAControlCharacter) {
  server->release();
  // A session is kept in memory and on disk so that a refused address can be seen not to sign out.
  ASSERT_TRUE(save_json_file(rig.dir, kSessionFile, Session{"tok", "me@x.example"}));
  rig.shared().session.set(Session{"tok", "me@x.example"});
  Settings before = Settings::defaults();
  before.backend_url = "https://tavik.example";
  ASSERT_TRUE(before.save(rig.dir));
  rig.shared().settings.set(before);
  // As the page sends them: JSON escapes inside the address.
  const char* addresses[] = {
      R"(https://tavik.example\u0000.evil.example)",
      R"(https://tavik.example/\u0000)",
      R"(http://localhost:8765/a\nHost: evil.example)",
      R"(https://tavik.example/\u001b[0m)",
      R"(https://tavik.example/\u007f)",
      R"(https://tavik.example/\u0085x)",
  };
  // The JSON escapes become a NUL, a newline, ESC, DEL or the C1 control U+0085 in the parsed
  // address. Each is refused with the address text, and the settings, file and session stay as
  // they were.
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    auto out = call("save_settings",
                    std::string(R"({"backendUrl":")") + address + R"(","hotkey":"KEY_F9","language":"de"})");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kServerAddressText);
    EXPECT_EQ(rig.shared().settings.get(), before);
    EXPECT_EQ(settings_file(), before);
    EXPECT_EQ(rig.shared().session.get(), (Session{"tok", "me@x.example"})) << "no server change";
  }
  // No refusal announced a change.
  EXPECT_EQ(state_changes(), 0u);
}

TEST_F(Commands, SignOutForgetsLocallyWhateverTheServerSays) {
  server->release();
  test::LogCapture log;
  ASSERT_TRUE(save_json_file(rig.dir, kSessionFile, Session{"secret-token", "me@x.example"}));
  rig.shared().session.set(Session{"secret-token", "me@x.example"});
  // The server refuses the sign-out; the local session goes anyway.
  server->next = {400, {}, R"({"detail":"server words"})"};
  auto out = call("sign_out");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->find("email")->is_null());
  EXPECT_FALSE(fs::exists(rig.dir / "session.json"));
  EXPECT_EQ(state_changes(), 1u);
  // The log gets only the generic text; neither the server's detail nor the token appears.
  EXPECT_NE(log.text().find("server sign-out failed: The request was rejected."), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("server words"), std::string::npos) << "the reply stays out of the log";
  EXPECT_EQ(log.text().find("secret-token"), std::string::npos);

  // With no session, the second sign-out sends nothing, yet it still answers and announces a
  // change.
  auto again = call("sign_out");
  ASSERT_TRUE(again);
  EXPECT_EQ(server->requests().size(), 1u) << "no session, no request";
  EXPECT_EQ(state_changes(), 2u);
}

TEST_F(Commands, OpenSignupOpensTheOriginOrSaysWhy) {
  Settings s = Settings::defaults();
  // Port kept, path dropped: the sign-up page hangs off the origin.
  s.backend_url = "https://tavik.example:8443/api/";
  rig.shared().settings.set(s);
  auto out = call("open_signup");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->is_null());
  EXPECT_EQ(rig.links->opened, std::vector<std::string>{"https://tavik.example:8443/signup"});

  // A refusal is reported with a fixed prefix and changes no state.
  rig.links->refuse = "no browser";
  auto refused = call("open_signup");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Could not open your browser: no browser");
  EXPECT_EQ(state_changes(), 0u);
}

}  // namespace
}  // namespace tavik
