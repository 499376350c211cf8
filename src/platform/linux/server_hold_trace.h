#pragma once
// A look at each hold of the X server (XGrabServer) that the X typist takes,
// for the measuring tool (benchmarks/server_hold_measure.cpp) and tests:
// nothing of it reaches the program's output. While no observer is set, a
// hold costs one atomic load more.
//
// The observer is called on the typing thread, after the hold's ungrab has
// been flushed, outside the sender's own work: it must be quick and must not
// call the sender.

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace tavik::platform {

struct ServerHoldSpan {
  // CLOCK_MONOTONIC, ns.
  int64_t taken_ns = 0;     // just before the grab was queued
  int64_t replied_ns = 0;   // once the first reply inside the hold was read; 0 without one
  int64_t ungrab_ns = 0;    // just before the flush that carries the ungrab
  int64_t released_ns = 0;  // once that flush returned (the kernel may have run the X server
                            // in the typist's place inside it: the hold itself had ended)
  int64_t round_trips = 0;  // replies waited for inside the hold
  int64_t preempted = 0;    // involuntary context switches of the thread inside it
};

using ServerHoldObserver = void (*)(const ServerHoldSpan&);

inline std::atomic<ServerHoldObserver> server_hold_observer{nullptr};

// Sets the observer (nullptr stops observing); any thread.
inline void observe_server_holds(ServerHoldObserver observer) { server_hold_observer.store(observer); }

namespace hold_trace {

inline int64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

inline int64_t involuntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

}  // namespace hold_trace

}  // namespace tavik::platform
