#pragma once
// Starting the pipeline's long-lived threads: named ("tavik-..."), detached
// right away (nobody joins them), and never ended by an exception.

#include <functional>
#include <string>

#include "core/result.h"

namespace tavik {

// The system's error text when the thread cannot be created.
Result<void, std::string> spawn_named_thread(std::string name, std::function<void()> body);

}  // namespace tavik
