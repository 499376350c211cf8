#pragma once
// How the system's requests to end (the session ending, Ctrl+C or the close
// of a console) reach the stop given to on_stop_signals: on the main loop's
// thread, through the loop the shell opens.

#include <functional>

namespace tavik::platform {

// The shell's loop: from then on requests are posted through it, and those
// that came before are posted now.
void open_stop_requests(std::function<void(std::function<void()>)> post_to_main);

// From any thread: the stop runs on the main thread (once a loop is open).
void request_stop();

// On the main thread, when the system ends the process right after: the stop
// at once. False when no stop was given.
bool stop_now();

}  // namespace tavik::platform
