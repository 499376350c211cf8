#pragma once
// A Unix program started from a Windows test under Wine (Wine's loader runs
// a path like /usr/bin/...). Its exit code does not come back: tests check
// its effect.

#include <string>

#include "platform/windows/owners.h"

namespace tavik::test {

// Starts the command line; false when it could not. For a Unix program Wine
// 8 hands back handle values that are not the child's (closing them closes
// other handles of this process): `process` is given the child's handle only
// when it names the child, and is left empty otherwise.
bool start_unix(const std::string& command_line, platform::HandleOwned& process);

// Starts it and waits up to `wait_ms` for its end, where there is a handle
// to wait on. False when it could not start or ran past `wait_ms`.
bool run_unix(const std::string& command_line, unsigned wait_ms);

}  // namespace tavik::test
