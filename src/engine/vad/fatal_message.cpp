// The WebRTC sources stop the process through this function when one of their
// internal checks fails; it stands in for their C++ logging machinery, and
// stops the way every other invariant failure of the program does.

#include <fmt/format.h>

#include "core/fatal.h"

extern "C" [[noreturn]] void rtc_FatalMessage(const char* file, int line, const char* msg) {
  tavik::stop_program(fmt::format("voice detector check failed at {}:{}: {}", file, line, msg));
}
