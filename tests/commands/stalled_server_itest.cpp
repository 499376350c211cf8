// Commands that wait on a slow server must not hold up the others.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "api/server_api.h"
#include "commands/command_rig.h"
#include "commands/command_table.h"
#include "core/json_reader.h"
#include "platform/linux/curl_transport.h"
#include "support/fake_shell.h"
#include "support/loopback_http_server.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using Outcome = Result<JsonValue, std::string>;

// Holds every request of the account paths until the test lets them go.
class StallingServer {
 public:
  StallingServer() {
    // Each sign-in request is held until release, then gets a token and an email.
    server.handle(std::string(kSignInPath), [this](const test::RecordedRequest&) {
      hold();
      return test::CannedReply::json(200, R"({"token":"fresh","email":"me@x.example"})");
    });
    server.handle(std::string(kSignOutPath), [this](const test::RecordedRequest&) {
      hold();
      return test::CannedReply::json(200, "{}");
    });
  }
  // Releasing on destruction lets any request handler still held return.
  ~StallingServer() { release(); }
  // The flag stays set, so a request that arrives after release passes at once.
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  test::LoopbackHttpServer server;

 private:
  // The wait checks released_ as its predicate, so a release that came first is not missed.
  void hold() {
    std::unique_lock lock(mu_);
    // Bounded only so that a failing test still ends.
    cv_.wait_for(lock, 60s, [&] { return released_; });
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// Defaults, with every account request pointed at the loopback server.
Settings settings_for(const std::string& url) {
  Settings s = Settings::defaults();
  s.backend_url = url;
  return s;
}

class StalledServer : public ::testing::Test {
 protected:
  // Fills the dispatcher with the full command table, as the app's own pages see it.
  StalledServer() { register_commands(commands); }

  // Does not wait: it returns the future so the test can start several commands before any
  // answers. dispatch must accept the command.
  std::future<Outcome> start(std::string command, std::string_view args = "{}") {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    Invocation inv;
    inv.command = std::move(command);
    inv.args = parse_json(args).value();
    inv.window_label = "settings";
    inv.webview_label = "settings";
    inv.own_page = true;
    inv.reply = Reply([promise](Outcome o) { promise->set_value(std::move(o)); });
    EXPECT_TRUE(commands.dispatch(inv, shell));
    return answer;
  }

  // Declared first so that its server and its url exist when rig is built.
  StallingServer stalling;
  test::FakeShell shell;
  // A real curl transport, so requests actually reach the loopback server over HTTP.
  test::CommandRig rig{shell, platform::CurlTransport::create().value(), settings_for(stalling.server.url())};
  // As few workers as the runtime ever has.
  TaskRuntime runtime{2};
  CommandDispatcher commands{runtime};
};

TEST_F(StalledServer, GetStateIsAnsweredWhileSignInsAndASignOutWaitForTheServer) {
  // The session that get_state should still report while the sign-ins hang.
  rig.shared().session.set(Session{"old-token", "old@x.example"});
  std::vector<std::future<Outcome>> waiting;
  // Three sign-ins and a sign-out make four held requests against two workers.
  for (int i = 0; i < 3; ++i) waiting.push_back(start("sign_in", R"({"email":"me@x.example","password":"pw"})"));
  waiting.push_back(start("sign_out"));
  // More server calls than workers, all under way at once.
  ASSERT_TRUE(stalling.server.wait_for_requests(4, 20s)) << stalling.server.requests().size() << " arrived";

  // Started only after all four requests have reached the server, so a worker would have to be
  // free for this to answer.
  auto state = start("get_state");
  ASSERT_EQ(state.wait_for(20s), std::future_status::ready) << "get_state waited for the server";
  auto record = state.get();
  ASSERT_TRUE(record) << record.error();
  // The sign-ins have not finished, so the old session is still the one read.
  EXPECT_EQ(record->find("email")->as_string(), "old@x.example");
  // A wait of zero only checks that nothing has answered yet.
  for (auto& w : waiting) EXPECT_EQ(w.wait_for(0s), std::future_status::timeout) << "answered before the server";

  // After release every held request returns, and each command must end in success.
  stalling.release();
  for (auto& w : waiting) {
    ASSERT_EQ(w.wait_for(20s), std::future_status::ready);
    auto outcome = w.get();
    EXPECT_TRUE(outcome) << outcome.error();
  }
}

}  // namespace
}  // namespace tavik
