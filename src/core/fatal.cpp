/*
 * Ends the program on an invariant failure. The message goes to standard error with its control
 * characters escaped, then to the stop notice when one is set. Finally end_process runs the exit
 * tasks and exits with code 101.
 */
#include "core/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "core/exit_tasks.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/task_runtime.h"

namespace tavik {

namespace {

std::atomic<StopNotice> g_stop_notice{nullptr};

}  // namespace

void set_stop_notice(StopNotice notice) { g_stop_notice.store(notice); }

void stop_program(std::string_view message) {
  std::string line = log::escape_controls(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(nullptr);
  if (StopNotice notice = g_stop_notice.load()) {
    // Stops on several threads show their notices in turn. Each then reaches end_process, where
    // only the first caller's code is used.
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    notice(message);
  }
  end_process(kStopExitCode);
}

void stop_program_on_terminate() {
  std::set_terminate([] {
    std::string text = "the program stopped";
    // The exception's text is added only when one is active; a bare terminate call gives the plain
    // text.
    if (std::current_exception()) text += ": " + current_exception_text();
    stop_program(text);
  });
}

}  // namespace tavik
