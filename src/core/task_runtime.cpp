/*
 * Runs queued closures on two pools that share one layout: fixed workers started by the
 * constructor, and a blocking pool that spawn_blocking grows up to its limit, whose idle threads
 * leave after ten seconds. Each pool's queue, flags and threads sit under its own mutex, and its
 * condition variable wakes threads for work or for shutdown.
 */
#include "core/task_runtime.h"

#include <algorithm>
#include <chrono>

#include "core/fatal.h"
#include "core/log.h"

namespace tavik {

namespace {

constexpr auto kBlockingIdleLimit = std::chrono::seconds(10);

// Catches everything a task throws, since an exception leaving a thread's function would end the
// program.
void run_guarded(std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    log::error("tavik_lib::runtime", "a background task failed: {}", current_exception_text());
  }
}

}  // namespace

// The new thread names itself before entering its loop; if the thread cannot be created the
// program stops, so callers always get a running thread.
std::thread TaskRuntime::start_thread(const char* name, void (TaskRuntime::*loop)()) {
  try {
    return std::thread([this, name, loop] {
      if (name_thread_) name_thread_(name);
      (this->*loop)();
    });
  } catch (...) {
    stop_program(std::string("failed to spawn thread ") + name);
  }
}

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

TaskRuntime::TaskRuntime(size_t workers, size_t max_blocking, ThreadNamer name_thread)
    : max_blocking_(std::max<size_t>(1, max_blocking)), name_thread_(name_thread) {
  // hardware_concurrency may report 0, which the clamp turns into 2; 16 cores give 8 workers.
  if (workers == 0) workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
  for (size_t i = 0; i < workers; ++i)
    work_.threads.push_back(start_thread("tavik-runtime", &TaskRuntime::worker_loop));
}

TaskRuntime::~TaskRuntime() {
  for (Pool* p : {&work_, &blocking_}) {
    {
      std::lock_guard lock(p->mu);
      p->stopping = true;
    }
    p->cv.notify_all();
  }
  for (auto& t : work_.threads) t.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(blocking_.mu);
    threads.swap(blocking_.threads);
  }
  for (auto& t : threads) t.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(work_.mu);
    work_.queue.push_back(std::move(task));
  }
  work_.cv.notify_one();
}

void TaskRuntime::spawn_blocking(std::function<void()> task) {
  std::lock_guard lock(blocking_.mu);
  blocking_.queue.push_back(std::move(task));
  // A new thread only when every existing one is busy.
  if (blocking_.idle < blocking_.queue.size() && blocking_.threads.size() < max_blocking_) {
    blocking_.threads.push_back(start_thread("tavik-blocking", &TaskRuntime::blocking_loop));
  } else {
    blocking_.cv.notify_one();
  }
}

void TaskRuntime::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(work_.mu);
      work_.cv.wait(lock, [&] { return work_.stopping || !work_.queue.empty(); });
      // Woken with an empty queue only when stopping, so queued tasks are drained before a worker
      // exits.
      if (work_.queue.empty()) return;
      task = std::move(work_.queue.front());
      work_.queue.pop_front();
    }
    run_guarded(task);
  }
}

void TaskRuntime::blocking_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(blocking_.mu);
      // idle counts threads waiting here, which spawn_blocking compares with the queue length to
      // decide whether to start a thread.
      ++blocking_.idle;
      bool woke = blocking_.cv.wait_for(lock, kBlockingIdleLimit,
                                        [&] { return blocking_.stopping || !blocking_.queue.empty(); });
      --blocking_.idle;
      if (blocking_.queue.empty()) {
        // A timeout with no work, or shutdown, ends the thread; a wake-up whose task another
        // thread already took goes back to waiting.
        if (blocking_.stopping || !woke) {
          // An idle thread leaves; its handle is detached so the pool does not grow stale entries.
          if (!blocking_.stopping) {
            auto self = std::this_thread::get_id();
            auto& ts = blocking_.threads;
            auto it = std::find_if(ts.begin(), ts.end(), [&](std::thread& t) { return t.get_id() == self; });
            if (it != ts.end()) {
              it->detach();
              ts.erase(it);
            }
          }
          return;
        }
        continue;
      }
      task = std::move(blocking_.queue.front());
      blocking_.queue.pop_front();
    }
    run_guarded(task);
  }
}

}  // namespace tavik
