#pragma once
// The system's requests to end (SIGTERM, SIGINT on Unix) turned into a call
// on the main loop's thread, so that the program ends through its normal
// stop, which undoes what the system would otherwise keep. The handler
// itself only wakes the loop (async-signal-safe).

#include <functional>

namespace tavik::platform {

// From then on each such request calls `stop` on the main thread once the
// main loop runs; requests before that wait for it.
void on_stop_signals(std::function<void()> stop);

}  // namespace tavik::platform
