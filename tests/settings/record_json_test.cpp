/*
 * Tests the JSON form of the Settings and Session records. settings_from_json and
 * session_from_json accept either an object keyed by member name or an array in field order, and
 * skip members they do not know. Rejected texts must give an error that starts with a fixed
 * message and position and never repeats a string value from the text. NoKnownMember::Fault turns
 * an object with none of the record's fields into an error instead of the defaults. The writers
 * must produce one exact indented layout that reads back to the same record.
 */
#include "settings/record_json.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

// Starts from the defaults and applies one lambda, so each expected row states only what differs
// from the defaults.
Settings with(auto change) {
  Settings s = Settings::defaults();
  change(s);
  return s;
}

TEST(SettingsJson, AcceptedForms) {
  struct Row {
    std::string text;
    Settings expected;
  };
  // Array elements fill fields by position (backend_url, hotkey, language, onboarded,
  // autostart_set), so a two-element array sets only the first two and an empty one gives the
  // defaults. Unknown members are skipped whatever they hold, nested values and nulls included.
  // Names match exactly: "backendUrl" and "Hotkey" are unknown, so those rows give the defaults.
  const Row rows[] = {
      {R"({"hotkey": "KEY_F9"})", with([](Settings& s) { s.hotkey = "KEY_F9"; })},
      {"{}\n \t\r\n", Settings::defaults()},
      {R"({"x": {"deep": [1, {"y": null}]}, "onboarded": true, "z": null})",
       with([](Settings& s) { s.onboarded = true; })},
      {R"(["https://a.example", "KEY_F12"])", with([](Settings& s) {
         s.backend_url = "https://a.example";
         s.hotkey = "KEY_F12";
       })},
      {R"(["u", "h", "de", true, true])", Settings{"u", "h", "de", true, true}},
      {R"([])", Settings::defaults()},
      {R"({"language": "caf\u00e9 \"x\""})", with([](Settings& s) { s.language = "caf\xC3\xA9 \"x\""; })},
      // Members none of which is a field: each field takes its default.
      {R"({"backendUrl": "https://mine.example"})", Settings::defaults()},
      {R"({"Hotkey": "KEY_F9", "x": [1]})", Settings::defaults()},
  };
  // ASSERT_TRUE returns from the test, so a failing row stops the check of every later row.
  for (const auto& r : rows) {
    auto s = settings_from_json(r.text);
    ASSERT_TRUE(s.ok()) << r.text << ": " << s.error();
    EXPECT_EQ(*s, r.expected) << r.text;
  }
}

TEST(SettingsJson, RejectedFormsNameTheFaultButNeverAStringValue) {
  struct Row {
    std::string text;
    std::string message;
  };
  // The column is that of the first character of the offending value: in {"hotkey": 5} the brace
  // is column 1, the quotes and name take 2 to 9, the colon 10, the space 11, and the 5 is column
  // 12. Empty input reports column 0, bytes before the brace are not skipped, a repeated member
  // fails at the second value, and a sixth array element is one more than there are fields.
  const Row rows[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{\"hotkey\": \"KEY_F9\",\n \"hotkey\": \"KEY_F1\"}", "duplicate field `hotkey` at line 2 column 12"},
      {R"({"onboarded": "secret-ish"})", "invalid type: string, expected a boolean at line 1 column 15"},
      {R"({"language": null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"hotkey": 5})", "invalid type: integer, expected a string at line 1 column 12"},
      {"5", "invalid type: integer, expected struct Settings at line 1 column 1"},
      {R"("text")", "invalid type: string, expected struct Settings at line 1 column 1"},
      {R"(["a","b","c",false,false,1])", "invalid length 6, expected fewer elements in array"},
      {R"([1])", "invalid type: integer, expected a string"},
  };
  // Only the start of the message is fixed; whatever follows may vary. "secret-ish" is the string
  // value in the onboarded row, and no row's error may contain it.
  for (const auto& r : rows) {
    auto s = settings_from_json(r.text);
    ASSERT_FALSE(s.ok()) << r.text;
    EXPECT_TRUE(s.error().starts_with(r.message)) << r.text << " -> " << s.error();
    EXPECT_EQ(s.error().find("secret-ish"), std::string::npos);
  }
}

// Positionally, the token comes first and the email second; by name, the order does not matter and
// extra members are ignored.
TEST(SessionJson, BothMembersAreRequired) {
  auto ok = session_from_json(R"(["tok", "me@x.example"])");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (Session{"tok", "me@x.example"}));
  auto obj = session_from_json(R"({"email": "e", "token": "t", "extra": 1})");
  ASSERT_TRUE(obj.ok());
  EXPECT_EQ(*obj, (Session{"t", "e"}));

  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"{\n  \"token\": \"t\"\n}", "missing field `email` at line 3 column 1"},
      {R"(["t"])", "invalid length 1, expected struct Session with 2 elements"},
      {R"(["t", "e", "x"])", "invalid length 3, expected fewer elements in array"},
      {R"({"token": null, "email": "e"})", "invalid type: null, expected a string"},
      {R"({"name": "tavik-web", "private": true})", "missing field `token`"},
  };
  for (const auto& r : rows) {
    auto s = session_from_json(r.text);
    ASSERT_FALSE(s.ok()) << r.text;
    EXPECT_TRUE(s.error().starts_with(r.message)) << r.text << " -> " << s.error();
  }
}

// What a link leads to may be another program's JSON: there an object with
// none of the record's members is no record, not the defaults.
TEST(RecordJson, ObjectsWithNoFieldOfTheRecordAreFaultsOnlyWhereAskedFor) {
  struct Row {
    std::string text;
    std::string message;
  };
  const Row rows[] = {
      {"\n  {\"name\": \"secret-ish\", \"version\": \"1.0.0\", \"scripts\": {\"hotkey\": \"KEY_F9\"}}",
       "no field of struct Settings among the object's members at line 2 column 3"},
      {R"({"Hotkey": "KEY_F9"})", "no field of struct Settings among the object's members at line 1 column 1"},
  };
  // The same text must fail in strict mode and give the defaults in the default mode.
  for (const auto& r : rows) {
    auto strict = settings_from_json(r.text, NoKnownMember::Fault);
    ASSERT_FALSE(strict.ok()) << r.text;
    EXPECT_TRUE(strict.error().starts_with(r.message)) << r.text << " -> " << strict.error();
    EXPECT_EQ(strict.error().find("secret-ish"), std::string::npos);
    EXPECT_EQ(settings_from_json(r.text).value(), Settings::defaults()) << r.text;
  }
  // An empty object is no fault even in strict mode, and one known member among unknown ones is
  // enough.
  EXPECT_EQ(settings_from_json("{}", NoKnownMember::Fault).value(), Settings::defaults()) << "no members at all";
  EXPECT_EQ(settings_from_json(R"({"x": 1, "hotkey": "KEY_F9"})", NoKnownMember::Fault).value().hotkey, "KEY_F9");
  // In strict mode a session object with no known member fails on the no-field check rather than
  // on a missing token.
  auto session = session_from_json(R"({"name": "tavik-web", "private": true})", NoKnownMember::Fault);
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(session.error().starts_with("no field of struct Session among the object's members")) << session.error();
}

TEST(RecordJson, WrittenFormatIsExact) {
  Settings s{"https://t.example", "KEY_F9", "\"\\\n\x01\x7F/\xC3\xA9", true, false};
  EXPECT_EQ(settings_to_json(s),
            "{\n"
            "  \"backend_url\": \"https://t.example\",\n"
            "  \"hotkey\": \"KEY_F9\",\n"
            "  \"language\": \"\\\"\\\\\\n\\u0001\x7F/\xC3\xA9\",\n"
            "  \"onboarded\": true,\n"
            "  \"autostart_set\": false\n"
            "}");
  EXPECT_EQ(session_to_json({"a", "b"}), "{\n  \"token\": \"a\",\n  \"email\": \"b\"\n}");
  // What is written reads back unchanged.
  auto back = settings_from_json(settings_to_json(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace tavik
