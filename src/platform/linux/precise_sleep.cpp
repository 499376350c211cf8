#include "platform/precise_sleep.h"

#include <sys/prctl.h>

#include <thread>

namespace tavik::platform {

struct PreciseSleeps::Timer {};

PreciseSleeps::PreciseSleeps() {
  // 1 ns: the smallest slack (0 would mean "the default" again); it stays
  // with the thread, which only ever gains by it. Nothing to do when it is
  // refused: the sleeps are only a little longer.
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

PreciseSleeps::~PreciseSleeps() = default;

void PreciseSleeps::sleep(std::chrono::microseconds d) const { std::this_thread::sleep_for(d); }

}  // namespace tavik::platform
