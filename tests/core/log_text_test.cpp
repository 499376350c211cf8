// Texts from outside the program (a server's error, a file's content, a path)
// reach the log one line per message, with nothing a terminal would act on.

#include "core/log_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/log.h"
#include "support/log_capture.h"

namespace tavik::log {
namespace {

using namespace std::string_literals;

TEST(LogText, ControlCharactersAreEscapedAndEverythingElseKept) {
  struct Row {
    const char* what;
    std::string raw;
    std::string logged;
  };
  const Row rows[] = {
      {"a NUL and a forged line", "bad\0\n[2026-01-01T00:00:00.000Z INFO  tavik_lib] ready"s,
       R"(bad\0\n[2026-01-01T00:00:00.000Z INFO  tavik_lib] ready)"},
      {"carriage return and tab", "a\rb\tc", R"(a\rb\tc)"},
      {"a terminal escape sequence", "\x1b[2J\x1b]0;title\x07", R"(\u{1b}[2J\u{1b}]0;title\u{7})"},
      {"DEL and the C1 controls", "x\x7f y\xc2\x85 z\xc2\x9b", R"(x\u{7f} y\u{85} z\u{9b})"},
      {"bytes that are no UTF-8", "\x9b" "2J \xff \xc3", R"(\x9b2J \xff \xc3)"},
      {"text, backslashes and non-ASCII stay", R"(C:\Users\é "quoted" ☃ 😀 \n)", R"(C:\Users\é "quoted" ☃ 😀 \n)"},
      {"just past the C1 range", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
      {"nothing", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(escape_controls(row.raw), row.logged);
    test::LogCapture log;
    write(Level::Warn, "tavik_lib::engine", "dictation failed: " + row.raw);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "dictation failed: " + row.logged);
  }
}

TEST(LogText, StandardErrorGetsOneEscapedLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Cut at the NUL, or split at the line feed, the line would not match.
  EXPECT_EXIT(
      {
        warn("tavik_lib::engine", "dictation failed: {}", "bad\0\n[forged] line"s);
        flush();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), R"(dictation failed: bad\\0\\n\[forged\] line)");
}

}  // namespace
}  // namespace tavik::log
