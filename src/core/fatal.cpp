#include "core/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/log.h"

namespace tavik {

void stop_program(std::string_view message) {
  log::flush();
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(nullptr);
  ::_exit(kStopExitCode);
}

}  // namespace tavik
