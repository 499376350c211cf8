#pragma once
// Invariant failures (a thread that cannot be started, an application that
// cannot be built) stop the program at once.

#include <string_view>

namespace tavik {

inline constexpr int kStopExitCode = 101;

// Writes the message to standard error (and to the stop notice, when one is
// set), flushes the log and ends the process with exit code 101, without
// running static destructors under live threads.
[[noreturn]] void stop_program(std::string_view message);

// Where a stop's message is shown besides standard error, for a process
// whose standard error nobody reads (a windowed program started without a
// console). It returns once the user has seen the message; stops on several
// threads at once show theirs one after the other.
using StopNotice = void (*)(std::string_view message);
void set_stop_notice(StopNotice notice);

// Makes std::terminate (an exception that nothing caught, a throwing
// destructor) a stop like the others: the exception's text on standard error
// and exit code 101, instead of an abort.
void stop_program_on_terminate();

}  // namespace tavik
