#pragma once
// Whether a process of this machine has gone idle: its main thread asleep
// and not run once over five looks 10 ms apart, and nothing waiting unread
// in any of its Unix sockets (its X connection among them). A client that
// has read and handled every event it was sent sleeps in its wait for more
// with its socket drained; one still drawing or starved of CPU runs or
// waits to run, and one not yet woken has its events still in its socket.
// Read from /proc/PID/stat, /proc/PID/schedstat, /proc/PID/fd and the
// kernel's socket diagnostics (sock_diag, UNIX_DIAG_RQLEN).
//
// The caller's thread; sleeps.

#include <chrono>
#include <cstdint>
#include <functional>

namespace tavik::platform {

// Returns once process `pid` is idle (true), or it is gone or `deadline`
// has passed (false). `before_looks` runs before each series of looks (the
// typist: a round trip to the X server, so that a client asleep in a round
// trip of its own has had its reply by then, and the events the server
// sent before it are in the client's socket).
bool await_idle(uint32_t pid, std::chrono::steady_clock::time_point deadline, const std::function<void()>& before_looks);

// Whether the receive queues of `pid`'s sockets can be read (its /proc
// folder is this user's): only then does "idle" include them.
bool sockets_visible(uint32_t pid);

}  // namespace tavik::platform
