// Thread names are the descriptions Windows' tools show.

#include "platform/thread_name.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/thread_names.h"

namespace tavik::platform {
namespace {

TEST(ThreadName, IsTheThreadsDescriptionInFull) {
  std::string seen;
  std::thread([&] {
    // Windows keeps the whole name, unlike Linux's 15 bytes.
    set_current_thread_name("tavik-a-long-thread-name-\xC3\xA9");
    seen = test::current_thread_name();
  }).join();
  EXPECT_EQ(seen, "tavik-a-long-thread-name-\xC3\xA9");
}

TEST(ThreadName, ShowsInTheProcesssThreadList) {
  std::atomic<bool> named{false}, done{false};
  std::thread t([&] {
    set_current_thread_name("tavik-listed");
    named = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!named) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(test::thread_names().count("tavik-listed"), 1u);
  done = true;
  t.join();
}

}  // namespace
}  // namespace tavik::platform
