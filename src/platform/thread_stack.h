#pragma once
// A thread with a stack of a chosen size, started and joined at once.

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.h"

namespace tavik::platform {

// Runs body on a new thread with that stack size and waits for it. Fails only
// when the thread cannot be started.
Result<void, std::string> run_on_thread_with_stack(size_t stack_bytes, std::function<void()> body);

}  // namespace tavik::platform
