#pragma once
// The system's requests to end (SIGTERM, SIGINT and SIGHUP on Unix: a
// closed terminal ends the program as a kill does) turned into the program's
// own stop, which undoes what the system would otherwise keep. The handler
// itself only wakes a thread of its own (async-signal-safe).

#include <functional>

namespace tavik::platform {

// The first thing the program does: from then on a request is caught. Until
// on_stop_signals gives the program's stop, a request ends the start at once
// and cleanly (the exit tasks run, exit code 0). Once only.
void catch_stop_signals();

// From then on each request calls `stop` on the main thread once the main
// loop runs; requests before that wait for it.
void on_stop_signals(std::function<void()> stop);

}  // namespace tavik::platform
