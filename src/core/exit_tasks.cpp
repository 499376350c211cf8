#include "core/exit_tasks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"

namespace tavik {

namespace {

struct Tasks {
  std::mutex mutex;
  std::vector<std::function<void()>> list;
  bool begun = false;
  std::once_flag ran;
};

// Never destroyed: exits can come from any thread at any time.
Tasks& tasks() {
  static auto* t = new Tasks();
  return *t;
}

}  // namespace

bool add_exit_task(std::function<void()> task) {
  std::lock_guard lock(tasks().mutex);
  if (tasks().begun) return false;
  tasks().list.push_back(std::move(task));
  return true;
}

bool exit_under_way() {
  std::lock_guard lock(tasks().mutex);
  return tasks().begun;
}

void run_exit_tasks() {
  std::call_once(tasks().ran, [] {
    std::vector<std::function<void()>> list;
    {
      std::lock_guard lock(tasks().mutex);
      tasks().begun = true;
      list = tasks().list;
    }
    for (auto& task : list) {
      try {
        task();
      } catch (...) {
        // The exit goes on whatever a task met.
      }
    }
  });
}

void end_process(int code) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    // Another thread is ending the process with its code: wait to be ended.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  run_exit_tasks();
  log::flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tavik
