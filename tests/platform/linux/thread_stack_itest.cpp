/*
 * Checks that run_on_thread_with_stack runs its body on a thread other than the caller's, named as
 * asked and with at least the asked stack size, read back with pthread calls inside the body.
 */
#include "platform/thread_stack.h"

#include <pthread.h>

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

TEST(ThreadWithStack, RunsTheBodyOnANamedThreadOfThatStackSize) {
  std::string name;
  size_t stack = 0;
  pthread_t caller = pthread_self(), ran_on = caller;
  auto done = run_on_thread_with_stack("tavik-context", 8 * 1024 * 1024, [&] {
    // Linux thread names hold at most 15 characters plus the terminator, so 16 bytes read all 13
    // characters of "tavik-context".
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    ran_on = pthread_self();
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(pthread_equal(ran_on, caller));
  EXPECT_EQ(name, "tavik-context");
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace tavik::platform
