#include "core/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "support/log_capture.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

// Hang guard only: every wait here normally ends at once.
constexpr auto kGuard = 20s;

TEST(TaskRuntime, WorkersRunTasksSideBySide) {
  TaskRuntime rt(2);
  // Each task waits for the other: they finish only when both run at once.
  std::promise<void> a_started, b_started;
  auto a = a_started.get_future().share();
  auto b = b_started.get_future().share();
  std::promise<bool> a_done, b_done;
  rt.spawn([&] {
    a_started.set_value();
    a_done.set_value(b.wait_for(kGuard) == std::future_status::ready);
  });
  rt.spawn([&] {
    b_started.set_value();
    b_done.set_value(a.wait_for(kGuard) == std::future_status::ready);
  });
  EXPECT_TRUE(a_done.get_future().get());
  EXPECT_TRUE(b_done.get_future().get());
}

TEST(TaskRuntime, AThrowingTaskIsLoggedAndTheWorkerCarriesOn) {
  test::LogCapture log;
  TaskRuntime rt(1);
  rt.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> next;
  rt.spawn([&] { next.set_value(); });
  ASSERT_EQ(next.get_future().wait_for(kGuard), std::future_status::ready);
  EXPECT_NE(log.text().find("a background task failed: boom"), std::string::npos);
}

TEST(TaskRuntime, BlockingWorkDoesNotHoldTheWorkers) {
  // One worker: a task that waits on the blocking pool for something only
  // another worker task can give would deadlock if the blocking job ran on it.
  TaskRuntime rt(1);
  std::promise<void> released;
  auto gate = released.get_future().share();
  std::promise<int> result;
  rt.spawn_blocking([&, gate] {
    gate.wait();
    result.set_value(7);
  });
  rt.spawn([&] { released.set_value(); });
  auto r = result.get_future();
  ASSERT_EQ(r.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(r.get(), 7);
}

TEST(TaskRuntime, RunBlockingGivesTheValueOrTheExceptionText) {
  TaskRuntime rt(1);
  std::thread::id caller = std::this_thread::get_id();
  auto value = rt.run_blocking([&] { return std::this_thread::get_id() != caller ? 42 : -1; });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 42) << "runs on a pool thread, not the caller's";
  auto failed = rt.run_blocking([]() -> int { throw std::runtime_error("no disk"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no disk");
  auto done = rt.run_blocking([] {});
  EXPECT_TRUE(done);
}

TEST(TaskRuntime, BlockingPoolGrowsForWaitingJobs) {
  // Three blocking jobs that each wait for all three: they need three threads.
  TaskRuntime rt(1, 8);
  std::atomic<int> arrived{0};
  std::promise<void> all;
  auto all_arrived = all.get_future().share();
  std::vector<std::promise<bool>> done(3);
  for (auto& d : done) {
    rt.spawn_blocking([&, all_arrived] {
      if (++arrived == 3) all.set_value();
      d.set_value(all_arrived.wait_for(kGuard) == std::future_status::ready);
    });
  }
  for (auto& d : done) EXPECT_TRUE(d.get_future().get());
}

// The runtime names every thread it starts through the namer it is given,
// from inside the thread, before the first task runs there.
std::mutex named_mu;
std::map<std::thread::id, std::string> named;
void record_name(std::string_view name) {
  std::lock_guard lock(named_mu);
  named[std::this_thread::get_id()] = name;
}
std::string name_of_this_thread() {
  std::lock_guard lock(named_mu);
  auto it = named.find(std::this_thread::get_id());
  return it == named.end() ? "" : it->second;
}

TEST(TaskRuntime, NamesEachThreadThroughTheGivenNamerBeforeItsFirstTask) {
  {
    TaskRuntime rt(2, 4, &record_name);
    std::promise<std::string> worker, blocking;
    rt.spawn([&] { worker.set_value(name_of_this_thread()); });
    rt.spawn_blocking([&] { blocking.set_value(name_of_this_thread()); });
    EXPECT_EQ(worker.get_future().get(), "tavik-runtime");
    EXPECT_EQ(blocking.get_future().get(), "tavik-blocking");
  }
  std::lock_guard lock(named_mu);
  size_t workers = 0;
  for (auto& [id, name] : named) workers += name == "tavik-runtime";
  EXPECT_EQ(workers, 2u);
}

}  // namespace
}  // namespace tavik
