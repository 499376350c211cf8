#pragma once
// What this program's WebKit web processes hold: the sum of their
// proportional set sizes, read from /proc (a process's children are listed
// under each of its threads). Nothing when /proc cannot be read.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tavik::platform {

std::optional<int64_t> web_processes_pss_kb(pid_t root);

}  // namespace tavik::platform
