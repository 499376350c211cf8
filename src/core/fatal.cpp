#include "core/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/exit_tasks.h"
#include "core/log.h"

namespace tavik {

void stop_program(std::string_view message) {
  run_exit_tasks();
  log::flush();
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(nullptr);
  ::_exit(kStopExitCode);
}

}  // namespace tavik
