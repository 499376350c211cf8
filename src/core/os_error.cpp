#include "core/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace tavik {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, code);
}

}  // namespace tavik
