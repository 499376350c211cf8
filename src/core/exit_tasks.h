#pragma once
// Work that must be done before the process ends through one of its own
// exits (Quit, a stop signal, a fatal stop). Those exits skip static
// destructors on purpose (other threads still run), so whatever the system
// keeps after the process, such as keycodes bound in the X server, is undone
// here.
//
// Thread-safe. Tasks must not block for long and must not exit themselves.

#include <functional>

namespace tavik {

// False, and the task is dropped, once the exit has begun: what the task would
// undo must then not be made.
bool add_exit_task(std::function<void()> task);

// Whether an exit has begun (its tasks run, or have run): what fails from
// then on may fail only because the process is ending.
bool exit_under_way();

// Runs every task once, in the order added; a second caller waits until the
// first is done, so that its exit cannot cut the tasks short.
void run_exit_tasks();

// The end of every exit of the program's own: runs the tasks, flushes the log
// and the standard streams and ends the process with the code, without static
// destructors (other threads may still run). The first caller's code is the
// process's: one that comes later, from another thread, waits for that end.
[[noreturn]] void end_process(int code);

}  // namespace tavik
