#pragma once
// Variables that Tavik sets in its own environment for its own helper
// processes only: WebKit starts each web process from this process's
// environment as it is at that moment, and offers no environment per web
// context. Programs that Tavik starts for the user (the browser of a link,
// pkexec) must not inherit them. Set them on the main thread before the
// first web view exists; the reads below take the same lock.

#include <string>
#include <vector>

namespace tavik::platform {

// Sets name to value unless the environment already holds name (a value the
// user set stays, and is handed on as any other variable of theirs).
void set_for_own_processes(const char* name, const char* value);

// The names that set_for_own_processes set, to remove from the environment
// of any program Tavik starts.
std::vector<std::string> own_process_variables();

// This process's environment without those variables, as "NAME=value".
std::vector<std::string> environment_for_programs();

}  // namespace tavik::platform
