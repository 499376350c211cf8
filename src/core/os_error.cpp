#include "core/os_error.h"

#include <system_error>

#include <fmt/format.h>

namespace tavik {

std::string os_error_text(int code) {
  // The C library's text for the errno value, thread-safe on every system.
  return fmt::format("{} (os error {})", std::generic_category().message(code), code);
}

}  // namespace tavik
