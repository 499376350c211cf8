#pragma once
// Starting the pipeline's long-lived threads: named ("tavik-..."), detached
// right away (nobody joins them), and never ended by an exception.

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.h"

namespace tavik {

// The system's error text when the thread cannot be created.
Result<void, std::string> spawn_named_thread(std::string name, std::function<void()> body);

// How many threads started by spawn_named_thread have not finished their body
// yet: nobody joins them, so this is how a test waits for them to be gone
// before the things they use are.
size_t running_named_threads();

}  // namespace tavik
