// The serialising owner thread: one job at a time in order, on its own named
// thread, surviving failed jobs, ticking only while asked, and not holding
// its destroyer hostage to a stuck job.

#include "platform/shared/serial_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/thread_names.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

using test::current_thread_name;

TEST(SerialThread, RunsJobsOneAtATimeInOrderOnItsNamedThread) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::vector<int>> seen(4);  // touched only by the jobs, one at a time
  {
    SerialThread owner("tavik-test");
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < 200; ++i) {
          auto job = [&, p, i] {
            if (inside.fetch_add(1) != 0) ++overlaps;
            std::this_thread::yield();
            seen[p].push_back(i);
            inside.fetch_sub(1);
          };
          if (i % 3 == 0) {
            EXPECT_EQ(owner.call([&] {
              job();
              return i;
            }),
                      i);
          } else {
            owner.post(job);
          }
        }
      });
    }
    for (auto& t : posters) t.join();
    EXPECT_EQ(owner.call([] { return current_thread_name(); }), "tavik-test");
    EXPECT_FALSE(owner.on_this_thread());
    EXPECT_EQ(owner.call([&] { return owner.on_this_thread(); }), true);
  }  // the destructor runs what is queued
  EXPECT_EQ(overlaps.load(), 0);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(s[i], i);
  }
}

TEST(SerialThread, AFailedJobIsLoggedAndTheNextOneRuns) {
  test::LogCapture logs;
  SerialThread owner("tavik-test");
  owner.post([] { throw std::runtime_error("posted"); });
  EXPECT_EQ(owner.call([]() -> int { throw std::runtime_error("called"); }), std::nullopt);
  EXPECT_EQ(owner.call([] { return 7; }), 7);
  auto text = logs.text();
  EXPECT_NE(text.find("tavik-test: a job failed: posted"), std::string::npos) << text;
  EXPECT_NE(text.find("tavik-test: a job failed: called"), std::string::npos) << text;
}

TEST(SerialThread, ACallFromAJobRunsInline) {
  SerialThread owner("tavik-test");
  auto got = owner.call([&] { return owner.call([] { return 5; }).value_or(0) + 1; });
  EXPECT_EQ(got, 6);
}

TEST(SerialThread, TicksOnlyWhileTheTickAsksAndAgainAfterAJob) {
  std::atomic<int> ticks{0};
  std::atomic<int> wanted{3};
  SerialThread owner("tavik-test", {5ms, [&] { return ticks.fetch_add(1) + 1 < wanted.load(); }});
  ASSERT_TRUE(test::eventually([&] { return ticks.load() == 3; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks.load(), 3);  // asleep: no tick asked for more
  wanted = 5;
  owner.post([] {});
  EXPECT_TRUE(test::eventually([&] { return ticks.load() == 5; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks.load(), 5);
}

TEST(SerialThread, AStuckJobDoesNotHoldTheDestroyerForever) {
  test::LogCapture logs;
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto after = std::make_shared<std::atomic<bool>>(false);
  {
    SerialThread owner("tavik-stuck");
    owner.post([gate] {
      std::unique_lock lock(gate->mu);
      gate->cv.wait(lock, [&] { return gate->open; });
    });
    owner.post([after] { after->store(true); });
  }  // returns after the bounded wait, the job still stuck
  EXPECT_NE(logs.text().find("tavik-stuck did not end within 2 s"), std::string::npos) << logs.text();
  EXPECT_FALSE(after->load());
  {
    std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  // The thread finishes by itself, queued jobs included.
  EXPECT_TRUE(test::eventually([&] { return after->load(); }));
}

}  // namespace
}  // namespace tavik::platform
