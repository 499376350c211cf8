#include "engine/named_thread.h"

#include <exception>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/os_error.h"
#include "platform/thread_name.h"

namespace tavik {

Result<void, std::string> spawn_named_thread(std::string name, std::function<void()> body) {
  try {
    std::thread t([name, body = std::move(body)]() mutable {
      platform::set_current_thread_name(name);
      try {
        body();
      } catch (const std::exception& e) {
        log::error("tavik_lib", "thread {} ended by an exception: {}", name, e.what());
      } catch (...) {
        log::error("tavik_lib", "thread {} ended by an exception", name);
      }
    });
    t.detach();
  } catch (const std::system_error& e) {
    return Err(os_error_text(e.code().value()));
  }
  return {};
}

}  // namespace tavik
