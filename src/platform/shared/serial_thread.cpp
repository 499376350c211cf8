#include "platform/shared/serial_thread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include "core/log.h"
#include "platform/thread_name.h"

namespace tavik::platform {

namespace {

// The target of the platform layer on every system.
constexpr std::string_view kPlatformLog = "tavik_lib::platform";

}  // namespace

// What the thread uses; shared with it, so that a thread left to finish by
// itself never reaches a destroyed object.
struct SerialThread::Core {
  std::string name;
  Tick tick;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  bool ended = false;
  std::thread::id id;

  // Without a thread: jobs run on their callers, one at a time.
  bool threaded = false;
  std::recursive_mutex inline_mu;
  std::thread::id inline_holder;

  template <class F>
  bool run_guarded(const F& job) {
    try {
      if constexpr (std::is_void_v<decltype(job())>) {
        job();
        return true;
      } else {
        return job();
      }
    } catch (const std::exception& e) {
      log::error(kPlatformLog, "{}: a job failed: {}", name, e.what());
    } catch (...) {
      log::error(kPlatformLog, "{}: a job failed", name);
    }
    return true;
  }

  void run_inline(const std::function<void()>& job) {
    std::lock_guard lock(inline_mu);
    auto outer = inline_holder;
    inline_holder = std::this_thread::get_id();
    run_guarded(job);
    inline_holder = outer;
  }

  void loop() {
    set_current_thread_name(name);
    auto next_tick = std::chrono::steady_clock::now() + tick.interval;
    bool ticking = static_cast<bool>(tick.run);
    std::unique_lock lock(mu);
    for (;;) {
      if (!jobs.empty()) {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        run_guarded(job);
        job = nullptr;  // what the job holds goes here, on this thread
        lock.lock();
        if (tick.run && !ticking) {
          ticking = true;
          next_tick = std::chrono::steady_clock::now() + tick.interval;
        }
        continue;
      }
      if (stopping) break;
      if (!ticking) {
        cv.wait(lock);
        continue;
      }
      if (std::chrono::steady_clock::now() >= next_tick) {
        lock.unlock();
        ticking = run_guarded(tick.run);
        lock.lock();
        next_tick = std::chrono::steady_clock::now() + tick.interval;
        continue;
      }
      cv.wait_until(lock, next_tick);
    }
    ended = true;
    cv.notify_all();
  }
};

SerialThread::SerialThread(std::string name, Tick tick) : core_(std::make_shared<Core>()) {
  core_->name = std::move(name);
  core_->tick = std::move(tick);
  try {
    std::thread thread([core = core_] { core->loop(); });
    core_->id = thread.get_id();
    core_->threaded = true;
    thread.detach();  // ended is the join: the destructor waits for it, bounded
  } catch (const std::system_error& e) {
    log::warn(kPlatformLog, "{}: no thread ({}); its jobs run on their callers", core_->name, e.what());
  }
}

SerialThread::~SerialThread() {
  if (!core_->threaded) return;
  std::unique_lock lock(core_->mu);
  core_->stopping = true;
  core_->cv.notify_all();
  if (on_this_thread()) return;  // the last owner went away inside a job: the loop ends after it
  if (!core_->cv.wait_for(lock, kStopWait, [&] { return core_->ended; })) {
    log::warn(kPlatformLog, "{} did not end within {} s; it is left to finish by itself", core_->name,
              kStopWait.count());
  }
}

bool SerialThread::on_this_thread() const {
  auto self = std::this_thread::get_id();
  return core_->threaded ? self == core_->id : self == core_->inline_holder;
}

void SerialThread::post(std::function<void()> job) {
  if (!core_->threaded) {
    core_->run_inline(job);
    return;
  }
  {
    std::lock_guard lock(core_->mu);
    core_->jobs.push_back(std::move(job));
  }
  core_->cv.notify_all();
}

void SerialThread::run_and_wait(std::function<void()> job) {
  if (!core_->threaded) {
    core_->run_inline(job);
    return;
  }
  if (on_this_thread()) {
    core_->run_guarded(job);
    return;
  }
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool raised = false;
  };
  auto done = std::make_shared<Done>();
  post([job = std::move(job), done] {
    // Raised even when the job throws, so that the caller never waits forever.
    struct Raise {
      Done& d;
      ~Raise() {
        std::lock_guard lock(d.mu);
        d.raised = true;
        d.cv.notify_all();
      }
    } raise{*done};
    job();
  });
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->raised; });
}

}  // namespace tavik::platform
