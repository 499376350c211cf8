// A precise sleep is never cut short: a due time in the wrong unit or taken
// as absolute (Windows' timers take both) would end it at once or far too
// soon. How close to its time it ends is measured, not tested
// (benchmarks/windows/typing_pause_measure.cpp, bench_typing).

#include "platform/precise_sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

TEST(PreciseSleeps, NeverEndsBeforeItsTime) {
  PreciseSleeps precise;
  for (std::chrono::microseconds asked : {0us, 250us, 3000us, 20000us, 3000us}) {
    SCOPED_TRACE(asked.count());
    auto start = std::chrono::steady_clock::now();
    precise.sleep(asked);
    // A tenth of slack for the timer's and the clock's own granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, asked * 9 / 10);
  }
}

}  // namespace
}  // namespace tavik::platform
