#pragma once
// The asynchronous task runtime of the command surface: a small pool of
// worker threads for short tasks, and a separate blocking pool that grows on
// demand for work that waits (a privilege prompt, a child process). A task
// that throws is logged and dropped; the thread that ran it carries on.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/result.h"

namespace tavik {

class TaskRuntime {
 public:
  // Names each thread from inside, before its first task: the platform's
  // thread naming, handed down by the program so that the core needs none.
  using ThreadNamer = void (*)(std::string_view name);

  static constexpr size_t kDefaultBlockingLimit = 64;

  // workers == 0 picks the number of cores, kept between 2 and 8.
  explicit TaskRuntime(size_t workers = 0, size_t max_blocking = kDefaultBlockingLimit,
                       ThreadNamer name_thread = nullptr);
  ~TaskRuntime();  // finishes the queued tasks, then joins every thread
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs the task on a worker thread; returns at once.
  void spawn(std::function<void()> task);
  // Runs the task on the blocking pool; returns at once.
  void spawn_blocking(std::function<void()> task);

  // Runs f on the blocking pool and blocks the calling thread until it ends.
  // An exception thrown by f comes back as the error text.
  template <class F, class R = std::invoke_result_t<F>>
  Result<R, std::string> run_blocking(F f);

  size_t worker_count() const { return workers_.size(); }

 private:
  struct Pool {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    size_t idle = 0;
    std::vector<std::thread> threads;
  };
  void worker_loop();
  void blocking_loop();
  std::thread start_thread(const char* name, void (TaskRuntime::*loop)());

  Pool work_;
  Pool blocking_;
  std::vector<std::thread>& workers_ = work_.threads;
  size_t max_blocking_;
  ThreadNamer name_thread_;
};

// The text of the exception being handled, for log lines and error replies.
std::string current_exception_text();

template <class F, class R>
Result<R, std::string> TaskRuntime::run_blocking(F f) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<Result<R, std::string>> out;
  spawn_blocking([&] {
    std::optional<Result<R, std::string>> result;
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        result.emplace();
      } else {
        result.emplace(f());
      }
    } catch (...) {
      result.emplace(Err(current_exception_text()));
    }
    std::lock_guard lock(mu);
    out = std::move(result);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done; });
  return std::move(*out);
}

}  // namespace tavik
