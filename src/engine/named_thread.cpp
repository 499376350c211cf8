/*
 * Starts detached, named threads that log an exception from their body instead of letting it
 * escape, and counts how many bodies are still running.
 */
#include "engine/named_thread.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/os_error.h"
#include "engine/log_targets.h"
#include "platform/thread_name.h"

namespace tavik {

namespace {
std::atomic<size_t> running{0};
}  // namespace

Result<void, std::string> spawn_named_thread(std::string name, std::function<void()> body) {
  // Counted before the thread exists, so a caller never sees zero while the body may still run;
  // the count is undone if creation throws.
  running.fetch_add(1);
  try {
    std::thread t([name, body = std::move(body)]() mutable {
      platform::set_current_thread_name(name);
      try {
        body();
      } catch (const std::exception& e) {
        log::error(kThreadLog, "thread {} ended by an exception: {}", name, e.what());
      } catch (...) {
        log::error(kThreadLog, "thread {} ended by an exception", name);
      }
      body = nullptr;  // what the body holds goes before the thread counts as ended
      running.fetch_sub(1);
    });
    t.detach();
  } catch (const std::system_error& e) {
    running.fetch_sub(1);
    // Reports the system error code as text.
    return Err(os_error_text(e.code().value()));
  }
  return {};
}

size_t running_named_threads() { return running.load(); }

}  // namespace tavik
