#pragma once
// Invariant failures (a thread that cannot be started, an application that
// cannot be built) stop the program at once.

#include <string_view>

namespace tavik {

inline constexpr int kStopExitCode = 101;

// Writes the message to standard error, flushes the log and ends the process
// with exit code 101, without running static destructors under live threads.
[[noreturn]] void stop_program(std::string_view message);

}  // namespace tavik
