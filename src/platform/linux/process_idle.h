#pragma once
// Whether a process of this machine has gone idle: its main thread asleep
// and not run once over five looks 10 ms apart. A client that has read and
// handled every event it was sent sleeps in its wait for more; one still
// drawing or starved of CPU runs or waits to run. Read from /proc/PID/stat
// and /proc/PID/schedstat.
//
// The caller's thread; sleeps.

#include <chrono>
#include <cstdint>
#include <functional>

namespace tavik::platform {

// Returns once process `pid` is idle, it is gone, or `deadline` has passed.
// `before_looks` runs before each series of looks (the typist: a round trip
// to the X server, so that a client asleep in a round trip of its own has
// had its reply by then).
void await_idle(uint32_t pid, std::chrono::steady_clock::time_point deadline, const std::function<void()>& before_looks);

}  // namespace tavik::platform
