#include "core/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace tavik {

std::string os_error_text(int code) {
  char buf[256];
#ifdef _WIN32
  // The C runtime of Windows has only the bounded form that fills buf.
  strerror_s(buf, sizeof buf, code);
  const char* msg = buf;
#else
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
#endif
  return fmt::format("{} (os error {})", msg, code);
}

}  // namespace tavik
