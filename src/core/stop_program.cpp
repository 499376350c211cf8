#include "core/stop_program.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/log.h"

namespace tavik {

void stop_program(std::string_view message) {
  log::flush();
  // Straight to standard error: the log filter must not hide why the program stopped.
  fmt::print(stderr, "tavik: {}\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tavik
