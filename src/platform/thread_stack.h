#pragma once
// A named thread with a stack of a chosen size, started and joined at once.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavik::platform {

// Runs body on a new thread of that name and stack size and waits for it.
// Fails only when the thread cannot be started. An exception that leaves
// body stops the program with its text; it never reaches another thread.
Result<void, std::string> run_on_thread_with_stack(std::string_view name, size_t stack_bytes,
                                                   std::function<void()> body);

}  // namespace tavik::platform
