#pragma once
// Stop signals kept out of holds on the X server. A process stopped while it
// holds the server (XGrabServer) freezes every other client of the display
// until it is killed from elsewhere; Ctrl+Z in the terminal that runs Tavik
// sends SIGTSTP to its whole process group. Once guarded, SIGTSTP, SIGTTIN
// and SIGTTOU stop the process at once outside a hold, and inside one only
// when the last hold ends. SIGSTOP and a debugger's stop cannot be caught:
// nothing keeps those out.
//
// Any thread; the handler is async-signal-safe (one lock-free atomic word).

namespace tavik::platform {

// Installs the handlers, once per process (a no-op after the first call).
void guard_stop_signals();

// Around each hold: enter before the grab is sent, leave after the ungrab
// has been flushed to the server. Leaving the last hold takes a stop that
// came during it.
void enter_server_hold();
void leave_server_hold();

}  // namespace tavik::platform
