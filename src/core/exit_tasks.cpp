#include "core/exit_tasks.h"

#include <exception>
#include <mutex>
#include <vector>

namespace tavik {

namespace {

struct Tasks {
  std::mutex mutex;
  std::vector<std::function<void()>> list;
  std::once_flag ran;
};

// Never destroyed: exits can come from any thread at any time.
Tasks& tasks() {
  static auto* t = new Tasks();
  return *t;
}

}  // namespace

void add_exit_task(std::function<void()> task) {
  std::lock_guard lock(tasks().mutex);
  tasks().list.push_back(std::move(task));
}

void run_exit_tasks() {
  std::call_once(tasks().ran, [] {
    std::vector<std::function<void()>> list;
    {
      std::lock_guard lock(tasks().mutex);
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

}  // namespace tavik
