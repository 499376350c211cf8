// Decoding the page bridge's messages: the envelope, the arguments, raw
// bytes, and every message the bridge refuses.

#include "platform/page_bridge/bridge_message.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"

namespace tavik::platform {
namespace {

constexpr std::string_view kRefused = kUnreadableBridgeMessage;

TEST(BridgeMessage, RefusesWhatIsNoCommandEnvelope) {
  const std::optional<std::string_view> refused[] = {
      std::nullopt,       // the page posted something other than a string
      "",                 // not JSON
      "{\"cmd\":",        // cut short
      "[\"cmd\",\"x\"]",  // not an object
      "\"greet\"",        // a bare string
      "{}",               // no command
      "{\"args\":{}}",    // arguments without a command
      "{\"cmd\":7}",      // a command that is no string
      "{\"cmd\":null,\"args\":{}}",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text ? std::string(*text) : "(not a string)");
    auto call = decode_bridge_message(text);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error(), kRefused);
  }
}

TEST(BridgeMessage, TakesTheCommandWithItsArgumentsAsSent) {
  struct Case {
    std::string_view text;
    std::string command;
    std::string args;  // as JSON
  };
  const Case cases[] = {
      {R"({"cmd":"greet","args":{"name":"Ada"}})", "greet", R"({"name":"Ada"})"},
      {R"({"cmd":"greet"})", "greet", "{}"},  // no arguments: an empty object
      {R"({"cmd":"greet","args":null})", "greet", "null"},
      {R"({"cmd":"greet","args":[1,2]})", "greet", "[1,2]"},  // the command checks their shape, not the bridge
      {R"({"cmd":"","args":{}})", "", "{}"},
      {R"({"cmd":"greet","args":{},"extra":true})", "greet", "{}"},
      {R"({"cmd":"greet","bytes":"AAE=","args":{"a":1}})", "greet", R"({"a":1})"},  // bytes that are no list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto call = decode_bridge_message(c.text);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(to_json(call->args), c.args);
    EXPECT_FALSE(call->bytes);
  }
}

TEST(BridgeMessage, RawBytesTakeThePlaceOfTheArguments) {
  struct Case {
    std::string_view text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {R"({"cmd":"upload","bytes":[0,1,127,128,255]})", {0, 1, 127, 128, 255}},
      {R"({"cmd":"upload","bytes":[]})", {}},
      {R"({"cmd":"upload","bytes":[9],"args":{"a":1}})", {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto call = decode_bridge_message(c.text);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->command, "upload");
    ASSERT_TRUE(call->bytes);
    EXPECT_EQ(*call->bytes, c.bytes);
    EXPECT_TRUE(call->args.is_null());
  }
}

}  // namespace
}  // namespace tavik::platform
