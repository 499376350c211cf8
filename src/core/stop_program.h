#pragma once
// Ends the program after an invariant failure, such as a thread that cannot
// be started.

#include <string_view>

namespace tavik {

[[noreturn]] void stop_program(std::string_view message);

}  // namespace tavik
