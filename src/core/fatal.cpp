#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/exit_tasks.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/task_runtime.h"

namespace tavik {

void stop_program(std::string_view message) {
  run_exit_tasks();
  log::flush();
  std::string line = log::escape_controls(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(nullptr);
  std::_Exit(kStopExitCode);
}

void stop_program_on_terminate() {
  std::set_terminate([] {
    std::string text = "the program stopped";
    if (std::current_exception()) text += ": " + current_exception_text();
    stop_program(text);
  });
}

}  // namespace tavik
