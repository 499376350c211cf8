#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using Outcome = Result<JsonValue, std::string>;

JsonValue parsed(std::string_view text) { return parse_json(text).value(); }

// An invocation whose reply lands in a future.
struct Call {
  Invocation inv;
  std::future<Outcome> answer;

  Call(std::string command, JsonValue args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    answer = promise->get_future();
    inv.command = std::move(command);
    inv.args = std::move(args);
    inv.window_label = "settings";
    inv.webview_label = "settings";
    inv.own_page = true;
    inv.reply = Reply([promise](Outcome o) { promise->set_value(std::move(o)); });
  }
  Outcome wait() {
    EXPECT_EQ(answer.wait_for(20s), std::future_status::ready);
    return answer.get();
  }
};

struct Flag {
  bool on = false;
};

class Dispatcher : public ::testing::Test {
 protected:
  Dispatcher() {
    commands.add("set_flag", [](CommandContext&, const CommandArgs& args) -> CommandResult {
      auto enabled = args.boolean("enabled");
      if (!enabled) return Err(enabled.error());
      return JsonValue::boolean(*enabled);
    });
    commands.add("save", [](CommandContext&, const CommandArgs& args) -> CommandResult {
      for (auto key : {"backendUrl", "hotkey", "language"}) {
        if (auto v = args.string(key); !v) return Err(v.error());
      }
      return JsonValue::null();
    });
    commands.add("no_args",
                 [](CommandContext&, const CommandArgs&) -> CommandResult { return JsonValue::string("fine"); });
    commands.add("refuse", [](CommandContext&, const CommandArgs&) -> CommandResult {
      return Err(std::string("Sign in to Tavik first."));
    });
    commands.add("explode", [](CommandContext&, const CommandArgs&) -> CommandResult {
      throw std::runtime_error("secret argument text");
    });
    commands.add("where", [this](CommandContext& ctx, const CommandArgs&) -> CommandResult {
      return JsonValue::boolean(std::this_thread::get_id() != test_thread && ctx.window_label == "settings");
    });
    commands.add_with_state<Flag>("get_flag", [](CommandContext&, Flag& flag, const CommandArgs&) -> CommandResult {
      return JsonValue::boolean(flag.on);
    });
  }

  Outcome call(std::string command, std::string_view args, bool bytes = false) {
    Call c(std::move(command), parsed(args));
    if (bytes) c.inv.bytes = std::vector<uint8_t>{1, 2};
    EXPECT_TRUE(commands.dispatch(c.inv, shell));
    return c.wait();
  }

  std::thread::id test_thread = std::this_thread::get_id();
  test::FakeShell shell;
  TaskRuntime runtime{2};
  CommandDispatcher commands{runtime};
};

TEST_F(Dispatcher, UnknownNamesAreLeftToTheCaller) {
  for (std::string name : {"Save", "save ", "", "plugin:event|listen"}) {
    Call c(name, parsed("{}"));
    EXPECT_FALSE(commands.dispatch(c.inv, shell)) << name;
    EXPECT_TRUE(c.inv.reply.pending()) << "the invocation stays with the caller: " << name;
  }
}

TEST_F(Dispatcher, ArgumentFailuresCarryKeyCommandAndReason) {
  struct Case {
    const char* command;
    const char* args;
    bool bytes;
    const char* text;
  };
  const Case cases[] = {
      {"save", R"({"backendUrl":"https://a","hotkey":"KEY_F9"})", false,
       "invalid args `language` for command `save`: command save missing required key language"},
      {"save", R"([1,2])", false,
       "invalid args `backendUrl` for command `save`: command save has an argument with no name with a non-optional "
       "value"},
      {"save", R"({})", true,
       "invalid args `backendUrl` for command `save`: command save expected a value for key backendUrl but the IPC "
       "call "
       "used a bytes payload"},
      {"set_flag", R"({"enabled":"yes"})", false,
       "invalid args `enabled` for command `set_flag`: invalid type: string, expected a boolean"},
      {"set_flag", R"({"enabled":null})", false,
       "invalid args `enabled` for command `set_flag`: invalid type: null, expected a boolean"},
      {"save", R"({"backendUrl":1,"hotkey":"KEY_F9","language":""})", false,
       "invalid args `backendUrl` for command `save`: invalid type: integer, expected a string"},
  };
  for (const auto& c : cases) {
    auto out = call(c.command, c.args, c.bytes);
    ASSERT_FALSE(out) << c.args;
    EXPECT_EQ(out.error(), c.text);
  }
}

TEST_F(Dispatcher, BodiesRunOnTheRuntimeAndReplyOnce) {
  auto where = call("where", "{}");
  ASSERT_TRUE(where);
  EXPECT_TRUE(where->as_bool());

  auto flag = call("set_flag", R"({"enabled":true,"unused":[1]})");
  ASSERT_TRUE(flag) << "members no argument uses are ignored";
  EXPECT_TRUE(flag->as_bool());

  auto bare = call("no_args", R"("not even an object")");
  ASSERT_TRUE(bare) << "a command without arguments does not look at them";
  EXPECT_EQ(bare->as_string(), "fine");

  auto refused = call("refuse", "{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Sign in to Tavik first.") << "a body's text arrives unchanged";
}

TEST_F(Dispatcher, AThrowingBodyStillAnswersAndKeepsItsTextOutOfTheLog) {
  test::LogCapture log;
  auto out = call("explode", "{}");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Something went wrong.");
  EXPECT_EQ(log.text().find("secret"), std::string::npos);
  EXPECT_TRUE(call("no_args", "{}")) << "the runtime carries on";
}

TEST_F(Dispatcher, StateIsLookedUpBeforeTheBodyRuns) {
  auto missing = call("get_flag", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "state not registered for field `state` of command `get_flag`");

  EXPECT_TRUE(shell.managed_state().manage(std::make_shared<Flag>(Flag{true})));
  EXPECT_FALSE(shell.managed_state().manage(std::make_shared<Flag>(Flag{false}))) << "the first value stays";
  auto present = call("get_flag", "{}");
  ASSERT_TRUE(present);
  EXPECT_TRUE(present->as_bool());
}

TEST(Reply, ADroppedReplyRejectsAndASentOneSendsOnce) {
  std::vector<Outcome> got;
  {
    Reply r([&](Outcome o) { got.push_back(std::move(o)); });
    r.resolve(JsonValue::integer(1));
    r.reject("ignored: already answered");
  }
  {
    Reply dropped([&](Outcome o) { got.push_back(std::move(o)); });
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(to_json(*got[0]), "1");
  ASSERT_FALSE(got[1]);
  EXPECT_EQ(got[1].error(), "the command ended without an answer");
}

}  // namespace
}  // namespace tavik
