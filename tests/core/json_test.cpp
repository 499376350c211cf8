/*
 * Tests the strict JSON reader's errors, its nesting limit and what it keeps of the input: member
 * order, duplicate keys, number text and positions. It then checks the compact and pretty writers
 * and os_error_text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/os_error.h"

namespace tavik {
namespace {

TEST(JsonReader, RejectsWhatTheStrictRulesForbid) {
  struct Row {
    std::string text;
    const char* message;  // start of the expected description
  };
  const Row rows[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte-order mark is no whitespace
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1"},
      {"[1,]", "trailing comma"},
      {"{\"a\" 1}", "expected `:`"},
      {"[01]", "invalid number"},
      {"[1.]", "invalid number"},
      {"[-]", "invalid number"},
      {"[\"a\tb\"]", "control character"},
      {"[\"\\x\"]", "invalid escape"},
      {"[\"\\udc00\"]", "lone trailing surrogate"},
      {"[\"\\ud800\"]", "unexpected end of hex escape"},
      {"[\"\\ud800\\u0041\"]", "lone leading surrogate"},
      {"[\"\xC3\"]", "invalid unicode code point"},
      {"[tru]", "expected ident"},
      {"\f{}", "expected value"},
      {"{", "EOF while parsing an object"},
      {"[1", "EOF while parsing a list"},
  };
  for (const auto& r : rows) {
    auto v = parse_json(r.text);
    ASSERT_FALSE(v.ok()) << r.text;
    // Only the start is compared, so a row may leave out the position that follows.
    EXPECT_TRUE(v.error().describe().starts_with(r.message)) << r.text << " -> " << v.error().describe();
  }
}

// A depth of 127 parses, while the 128th bracket, at column 128, trips the limit.
TEST(JsonReader, NestingOf128LevelsIsAFaultAnd127IsNot) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_json(nested(127)).ok());
  auto deep = parse_json(nested(128));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().describe(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input must not exhaust the stack.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '[')).ok());
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_FALSE(parse_json(objects + "1" + std::string(128, '}')).ok());
}

TEST(JsonReader, KeepsMemberOrderDuplicatesAndText) {
  auto v = parse_json(" \t\r\n{\"b\": [true, null, -1.5e3], \"a\": \"\\u00e9\\ud83d\\ude00\\/\", \"b\": 7}\n ");
  ASSERT_TRUE(v.ok()) << v.error().describe();
  const auto& m = v->members();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].first, "b");
  EXPECT_EQ(m[0].second.items()[2].number_text(), "-1.5e3");
  EXPECT_EQ(m[1].second.as_string(), "\xC3\xA9\xF0\x9F\x98\x80/");
  EXPECT_EQ(m[2].second.as_int64(), 7);
  EXPECT_EQ(v->find("b"), &m[0].second);
  EXPECT_EQ(m[1].second.start.line, 2);
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
  std::string all_controls;
  for (int c = 1; c < 0x20; ++c) all_controls += static_cast<char>(c);
  JsonValue v = JsonValue::object();
  v.push("s", JsonValue::string("q\"b\\/\x7F\xC3\xA9" + all_controls));
  EXPECT_EQ(to_json(v),
            "{\"s\":\"q\\\"b\\\\/\x7F\xC3\xA9\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
            "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b"
            "\\u001c\\u001d\\u001e\\u001f\"}");
}

TEST(JsonWriter, PrettyAndCompactForms) {
  JsonValue v = JsonValue::object();
  v.push("a", JsonValue::array({JsonValue::integer(1), JsonValue::boolean(false)}));
  v.push("e", JsonValue::object());
  v.push("n", JsonValue::null());
  v.push("f", JsonValue::number(0.25));
  // Compact output has no spaces and keeps insertion order. Pretty output indents by two spaces
  // and writes an empty object as {}.
  EXPECT_EQ(to_json(v), R"({"a":[1,false],"e":{},"n":null,"f":0.25})");
  EXPECT_EQ(to_json_pretty(v),
            "{\n  \"a\": [\n    1,\n    false\n  ],\n  \"e\": {},\n  \"n\": null,\n  \"f\": 0.25\n}");
  // Whole doubles keep ".0". 0.1f is widened to double, so its exact binary value shows.
  EXPECT_EQ(to_json(JsonValue::number(1.0)), "1.0");
  EXPECT_EQ(to_json(JsonValue::number(0.1f)), "0.10000000149011612");
}

// The system's message for code 2, followed by the code in parentheses.
TEST(OsError, NamesTheMessageAndTheCode) { EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)"); }

}  // namespace
}  // namespace tavik
