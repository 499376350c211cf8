/*
 * Tests Filter::parse, which reads comma-separated "target=level" items and bare levels, and
 * max_level, which picks the level of the longest matching target. A target matches itself and any
 * path below it at "::". It then tests that writes pass through the global filter, and that
 * set_sink waits for a line still inside the old sink.
 */
#include "core/log_filter.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/log.h"
#include "support/log_capture.h"

namespace tavik::log {
namespace {

TEST(LogFilter, MatchesTargetsByPathPrefix) {
  struct Row {
    const char* spec;
    const char* target;
    Level expected;
  };
  // A bare level applies to every target, and a bare target means info. An unknown level, or an
  // empty spec, leaves the target off. Spaces and case in the spec do not matter.
  const Row rows[] = {
      {"tavik_lib=info", "tavik_lib", Level::Info},
      {"tavik_lib=info", "tavik_lib::engine", Level::Info},
      {"tavik_lib=info", "tavik_libx", Level::Off},  // a prefix of the name is not a parent
      {"tavik_lib=info", "other", Level::Off},
      {"tavik_lib=info,tavik_lib::engine=warn", "tavik_lib::engine", Level::Warn},
      {"tavik_lib=info,tavik_lib::engine=warn", "tavik_lib::engine::x", Level::Warn},
      {"tavik_lib=info,tavik_lib::engine=warn", "tavik_lib::settings", Level::Info},
      {"tavik_lib::engine=warn,tavik_lib=error", "tavik_lib::engine", Level::Warn},  // longest wins
      {"warn", "anything", Level::Warn},
      {"error,tavik_lib=info", "tavik_lib::windows", Level::Info},
      {"tavik_lib", "tavik_lib::setup", Level::Info},
      {"tavik_lib=off", "tavik_lib", Level::Off},
      {"tavik_lib=bogus", "tavik_lib", Level::Off},
      {" tavik_lib = WARN ", "tavik_lib", Level::Warn},
      {"", "tavik_lib", Level::Off},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Filter::parse(r.spec).max_level(r.target), r.expected) << r.spec << " / " << r.target;
  }
}

TEST(Log, WritesOnlyWhatTheFilterAdmits) {
  test::LogCapture capture;
  // The filter is global, so it applies to every write that follows, including those below.
  set_filter(Filter::parse("tavik_lib=info,tavik_lib::engine=warn"));
  info("tavik_lib::engine", "hidden {}", 1);
  warn("tavik_lib::engine", "shown {}", 2);
  info("tavik_lib::settings", "shown {}", 3);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "shown 2");
  EXPECT_EQ(lines[0].level, Level::Warn);
  EXPECT_EQ(lines[1].target, "tavik_lib::settings");
}

// The old sink blocks on a future until the test lets it go. This shows that set_sink does not
// return while a write is still running the old sink, so the sink's captured references stay
// valid.
TEST(Log, ReplacingTheSinkWaitsForALineStillGoingThroughTheOldOne) {
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  auto lines = std::make_shared<int>(0);
  set_sink([&entered, released, lines](Level, std::string_view, std::string_view) {
    ++*lines;
    entered.set_value();
    released.wait();
  });
  std::thread writer([] { write(Level::Warn, "tavik_lib", "slow line"); });
  entered.get_future().wait();

  // Run on another thread, since the call is expected to block.
  auto swapped = std::async(std::launch::async, [] { set_sink({}); });
  EXPECT_EQ(swapped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the old sink is still in use";
  release.set_value();
  // Only after this may entered and release go out of scope.
  swapped.wait();  // from here the old sink's captures may go
  writer.join();
  // The one slow line reached the old sink exactly once.
  EXPECT_EQ(*lines, 1);
}

}  // namespace
}  // namespace tavik::log
