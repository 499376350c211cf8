#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/exit_tasks.h"
#include "core/log.h"
#include "core/task_runtime.h"

namespace tavik {

void stop_program(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  end_process(kStopExitCode);
}

void stop_program_on_terminate() {
  std::set_terminate([] {
    std::string text = "the program stopped";
    if (std::current_exception()) text += ": " + current_exception_text();
    stop_program(text);
  });
}

}  // namespace tavik
