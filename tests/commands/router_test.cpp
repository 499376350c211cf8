/*
 * Tests CommandRouter by feeding it invocations through the fixture's route helper. The router
 * refuses commands from pages that are not the app's own, and names it does not know. It answers
 * the event plugin's listen and unlisten itself from the shell's listener registry. It hands the
 * app's own commands to a CommandDispatcher that runs them on a one-worker TaskRuntime.
 * ListedAccess supplies the access list, and each reply fills a promise that route waits on.
 */
#include "commands/router.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "support/fake_shell.h"

namespace tavik {
namespace {

using Outcome = Result<JsonValue, std::string>;

class ListedAccess final : public CommandAccess {
 public:
  // True only for a listed command sent from the "settings" window. The third argument is ignored,
  // and the set's count of 0 or 1 becomes the bool.
  bool admits(std::string_view command, std::string_view window, std::string_view) const override {
    return window == "settings" && allowed.count(std::string(command));
  }
  // plugin:app|version passes this list, yet the refusal cases expect "not found" for it, so
  // passing the list does not by itself make a command exist.
  std::set<std::string> allowed = {"plugin:event|listen", "plugin:event|unlisten", "plugin:app|version"};
};

class Router : public ::testing::Test {
 protected:
  Router() {
    // The only app command the router test registers; it answers null.
    commands.add("get_state", [](CommandContext&, const CommandArgs&) -> CommandResult { return JsonValue::null(); });
  }

  // Routes one invocation; the answer of a built-in comes back at once, that
  // of a dispatched command once its task has run.
  Outcome route(std::string command, std::string_view args, std::string window = "settings", bool own = true) {
    // Held by shared pointer because the reply callback is stored in the invocation and may run on
    // a worker thread after this frame has moved on.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    Invocation inv;
    inv.command = std::move(command);
    // The JSON texts given to route must be valid, or value() fails here.
    inv.args = parse_json(args).value();
    inv.window_label = window;
    inv.webview_label = window;
    inv.own_page = own;
    inv.reply = Reply([promise](Outcome o) { promise->set_value(std::move(o)); });
    router.route(std::move(inv));
    // Bounded so that a reply that never comes fails the test instead of hanging it.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return answer.get();
  }

  test::FakeShell shell;
  TaskRuntime runtime{1};
  CommandDispatcher commands{runtime};
  std::shared_ptr<ListedAccess> access = std::make_shared<ListedAccess>();
  CommandRouter router{shell, access, commands};
};

TEST_F(Router, RefusalsAndUnknownNames) {
  struct Case {
    const char* command;
    const char* window;
    bool own_page;
    const char* text;
  };
  // Names match exactly, so a trailing space or a capital letter is "not found". An own_page of
  // false refuses even get_state and the listed listen.
  const Case cases[] = {
      {"get_state ", "settings", true, "Command get_state  not found"},
      {"Get_state", "settings", true, "Command Get_state not found"},
      {"plugin:window|close", "settings", true, "Command plugin:window|close not allowed by ACL"},
      {"plugin:event|listen", "elsewhere", true, "Command plugin:event|listen not allowed by ACL"},
      {"plugin:app|version", "settings", true, "Command plugin:app|version not found"},
      {"get_state", "settings", false, "Command get_state not allowed by ACL"},
      {"plugin:event|listen", "settings", false, "Command plugin:event|listen not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto out = route(c.command, R"({"event":"status","handler":1})", c.window, c.own_page);
    ASSERT_FALSE(out) << c.command;
    EXPECT_EQ(out.error(), c.text);
  }
  // Every case above sent valid listen arguments, so a registered listener would show up here.
  EXPECT_TRUE(shell.listeners.targets("settings", "status").empty()) << "a refused listen registers nothing";
}

// ListedAccess refuses every window but "settings" and does not list get_state, so the app's own
// commands are not checked against that list.
TEST_F(Router, OwnCommandsReachTheDispatcherFromAnyWindow) { EXPECT_TRUE(route("get_state", "{}", "indicator")); }

TEST_F(Router, ListenAndUnlistenKeepTheViewsListeners) {
  // Each listen answers with a new numeric event id. targets then lists {handler, id} pairs in the
  // order they were registered.
  auto first = route("plugin:event|listen", R"({"event":"status","target":{"kind":"Any"},"handler":7})");
  auto second = route("plugin:event|listen", R"({"event":"status","target":{"kind":"Any"},"handler":8})");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  uint64_t id1 = static_cast<uint64_t>(*first->as_int64());
  uint64_t id2 = static_cast<uint64_t>(*second->as_int64());
  EXPECT_NE(id1, id2);
  EXPECT_EQ(shell.listeners.targets("settings", "status"), (std::vector<EventListeners::Target>{{7, id1}, {8, id2}}));

  // Unlisten names the listener by its eventId and answers null.
  auto gone = route("plugin:event|unlisten", R"({"event":"status","eventId":)" + std::to_string(id1) + "}");
  ASSERT_TRUE(gone);
  EXPECT_EQ(to_json(*gone), "null");
  EXPECT_EQ(shell.listeners.targets("settings", "status"), (std::vector<EventListeners::Target>{{8, id2}}));

  // A handler must be an unsigned integer; the error names the argument and the command.
  auto bad = route("plugin:event|listen", R"({"event":"status","handler":"seven"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error(),
      "invalid args `handler` for command `plugin:event|listen`: invalid type: string, expected an unsigned integer");
}

// Listener ids are kept per view: removing from the wrong view does nothing, and clear_view drops
// only that view's listeners.
TEST(EventListenersTest, AListenerBelongsToItsViewAndDocument) {
  EventListeners l;
  uint64_t a = l.add("settings", "status", 1);
  uint64_t b = l.add("onboarding", "status", 1);
  l.remove("onboarding", "status", a);  // another view's id: no effect
  EXPECT_EQ(l.targets("settings", "status"), (std::vector<EventListeners::Target>{{1, a}}));
  l.clear_view("settings");
  EXPECT_TRUE(l.targets("settings", "status").empty());
  EXPECT_EQ(l.targets("onboarding", "status"), (std::vector<EventListeners::Target>{{1, b}}));
  EXPECT_TRUE(l.targets("onboarding", "voice-level").empty());
}

}  // namespace
}  // namespace tavik
