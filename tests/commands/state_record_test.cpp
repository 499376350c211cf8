/*
 * Checks the JSON text of StateRecord and the record snapshot_state builds from a CommandRig. The
 * rig uses a fake shell and a fake HTTP transport, so no network is used. The tests change the
 * shared settings, session, start-at-login and engine records, and read each change back through a
 * fresh snapshot.
 */
#include "commands/state_record.h"

#include <gtest/gtest.h>

#include "commands/command_rig.h"
#include "core/json_reader.h"
#include "support/fake_http_transport.h"
#include "support/fake_shell.h"

namespace tavik {
namespace {

// The expected JSON of kOfferedHotkeys: nine entries, each an id and a label.
constexpr const char* kHotkeysJson =
    R"([{"id":"KEY_RIGHTCTRL","label":"Right Ctrl"},{"id":"KEY_RIGHTALT","label":"Right Alt"},)"
    R"({"id":"KEY_RIGHTMETA","label":"Right Super"},{"id":"KEY_INSERT","label":"Insert"},)"
    R"({"id":"KEY_PAUSE","label":"Pause"},{"id":"KEY_SCROLLLOCK","label":"Scroll Lock"},)"
    R"({"id":"KEY_F9","label":"F9"},{"id":"KEY_F12","label":"F12"},{"id":"KEY_F13","label":"F13"}])";

TEST(StateRecord, IsWrittenCompactlyInKeyOrderWithJsonEscapes) {
  // The url holds a quote, a backslash, the controls 0x01 and 0x1f, DEL, é and the short-escaped
  // controls. In the expected text only characters below 0x20 and the quote and backslash are
  // escaped, while DEL and é stay raw. Fields come out in the fixed order shown, not
  // alphabetically.
  StateRecord r{Settings{"https://a\"b\\c\x01\x1f\x7f\u00e9\b\f\n\r\t", "KEY_\"X", "", true, false},
                "me@x.example",
                kOfferedHotkeys,
                readiness_probe("KEY_F9", std::nullopt, InputAccess{1, true}),
                EngineState::error("no \"mic\""),
                std::nullopt,
                true,
                "0.1.0"};
  std::string expected =
      std::string(R"({"settings":{"backend_url":"https://a\"b\\c\u0001\u001f)") + "\x7f\u00e9" +
      R"(\b\f\n\r\t","hotkey":"KEY_\"X","language":"","onboarded":true,"autostart_set":false},)" +
      R"("email":"me@x.example","hotkeys":)" + kHotkeysJson +
      R"(,"permissions":{"supported":true,"keyboards":1,"can_type":true,"ready":true,"setup_command":null,)"
      R"("can_run_setup":false,"accessibility":null,"input_monitoring":null,"microphone":"granted"},)"
      R"("status":{"state":"error","message":"no \"mic\""},"microphone_error":null,"start_at_login":true,)"
      R"("version":"0.1.0"})";
  EXPECT_EQ(r.serialize(), expected);
  // Raw DEL and UTF-8 are still legal inside a JSON string.
  EXPECT_TRUE(parse_json(r.serialize())) << "the text stays valid JSON";
}

class Snapshot : public ::testing::Test {
 protected:
  test::FakeShell shell;
  test::CommandRig rig{shell, std::make_shared<test::FakeHttpTransport>()};
  // Builds a new snapshot on each call, so each read sees the current shared records.
  std::string text() { return snapshot_state(shell, *rig.state).serialize(); }
  JsonValue json() { return parse_json(text()).value(); }
};

TEST_F(Snapshot, ReadsTheSharedRecordsAsTheyAre) {
  JsonValue signed_out = json();
  EXPECT_TRUE(signed_out.find("email")->is_null());
  EXPECT_FALSE(signed_out.find("start_at_login")->as_bool());
  // Two snapshots of unchanged records give identical text.
  EXPECT_EQ(text(), text()) << "nothing changed, same text";

  // The email is shown with the capitals it was stored with.
  rig.shared().session.set(Session{"tok", "Me@X.example"});
  rig.start_at_login->on = true;
  EXPECT_EQ(json().find("email")->as_string(), "Me@X.example");
  EXPECT_TRUE(json().find("start_at_login")->as_bool());

  // With a query error the record says false even though on is true.
  rig.start_at_login->query_error = "no entry folder";
  EXPECT_FALSE(json().find("start_at_login")->as_bool()) << "a failed query counts as off";
}

// A hotkey that is not offered is kept as stored. The list still has nine entries, and the probe
// finds no keyboard, so the input is not ready.
TEST_F(Snapshot, AnUnknownKeyIsShownAsStoredAndIsNotReady) {
  Settings s = Settings::defaults();
  s.hotkey = "KEY_NOPE";
  rig.shared().settings.set(s);
  JsonValue v = json();
  EXPECT_EQ(v.find("settings")->find("hotkey")->as_string(), "KEY_NOPE");
  EXPECT_EQ(v.find("hotkeys")->items().size(), 9u);
  EXPECT_EQ(v.find("permissions")->find("keyboards")->number_text(), "0");
  EXPECT_FALSE(v.find("permissions")->find("ready")->as_bool());
}

// An engine error goes to status.message, a microphone failure to microphone_error, and neither
// fills the other.
TEST_F(Snapshot, EngineErrorAndMicrophoneErrorAreApart) {
  rig.state->engine->set_error("typing failed: x");
  JsonValue v = json();
  EXPECT_EQ(v.find("status")->find("message")->as_string(), "typing failed: x");
  EXPECT_TRUE(v.find("microphone_error")->is_null());

  rig.state->engine->microphone_error.set("no microphone found");
  EXPECT_EQ(json().find("microphone_error")->as_string(), "no microphone found");
}

}  // namespace
}  // namespace tavik
