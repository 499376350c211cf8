#pragma once
// The system's requests to end on Windows. Console control events (Ctrl+C,
// Ctrl+Break, the console closing, log-off, shut-down) arrive on a thread of
// their own and become a thread message to the thread that called
// on_stop_signals; the shell's message loop hands that message here. The
// session's end (WM_QUERYENDSESSION / WM_ENDSESSION) reaches the shell's
// window, whose procedure calls run_stop_request itself. Main thread only,
// but for the message's value.

#include <windows.h>

namespace tavik::platform {

// The thread message that carries a console control event.
inline constexpr UINT kStopRequestMessage = WM_APP + 0x3A0;

// Runs the stop given to on_stop_signals, once however often asked; nothing
// before on_stop_signals was called.
void run_stop_request();

// For the shell's message loop: runs the stop when msg is the request (a
// thread message, no window) and says whether it was.
bool handle_stop_request(const MSG& msg);

}  // namespace tavik::platform
