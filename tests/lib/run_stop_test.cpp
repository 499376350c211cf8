// A stop signal while the start claims the single-instance guard: the exit
// it began makes the guard refuse to be set up, and the start ends without
// a word, as the signal asked.

#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "core/exit_tasks.h"
#include "lib/run.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

// The start, once the exit has begun where a stop signal's thread begins it.
void start_while_ending(const std::filesystem::path& runtime) {
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  run_exit_tasks();
  char name[] = "tavik";
  char* argv[] = {name, nullptr};
  run(1, argv, Startup{});
  std::_Exit(7);  // the start went on
}

TEST(RunStop, AStopThatBeganBeforeTheGuardWasClaimedEndsTheStartWithoutAWord) {
  test::TempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  EXPECT_EXIT(start_while_ending(runtime.path()), ::testing::ExitedWithCode(0), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tavik
