#pragma once
// One named thread that runs jobs one at a time, in the order they were
// given: the owner of a library that must not be entered from two threads at
// once. Between jobs it can run a tick at a fixed interval, for as long as
// the tick asks for more (a job starts it again), so that an idle owner
// sleeps. A job that throws is logged and dropped; the thread carries on.
//
// Threads: post and call from any thread. A call from a job of this thread
// runs at once, inline, so that jobs can use code that calls. When no thread
// can be had, jobs run on the caller, still one at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace tavik::platform {

struct SerialTick {
  std::chrono::milliseconds interval{0};
  std::function<bool()> run;  // true: tick again; nothing: no tick
};

class SerialThread {
 public:
  using Tick = SerialTick;

  explicit SerialThread(std::string name, Tick tick = Tick());
  // Runs the queued jobs, then ends the thread; a job that is stuck (a
  // library call that does not return) is waited for at most stop_wait, and
  // the thread is then left to finish by itself.
  ~SerialThread();
  SerialThread(const SerialThread&) = delete;
  SerialThread& operator=(const SerialThread&) = delete;

  // Queues the job; returns at once.
  void post(std::function<void()> job);

  // Runs f on the thread and waits for its result; nothing when f threw.
  template <class F, class R = std::invoke_result_t<F>>
  std::optional<R> call(F f) {
    auto out = std::make_shared<std::optional<R>>();
    run_and_wait([out, f = std::move(f)]() mutable { out->emplace(f()); });
    return std::move(*out);
  }

  // True on a job or tick of this thread.
  bool on_this_thread() const;

  static constexpr std::chrono::seconds kStopWait{2};

 private:
  struct Core;
  void run_and_wait(std::function<void()> job);
  std::shared_ptr<Core> core_;
};

}  // namespace tavik::platform
