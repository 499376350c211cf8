#include "platform/precise_sleep.h"

#include <sys/prctl.h>

namespace tavik::platform {

void make_sleeps_precise_on_this_thread() {
  // 1 ns: the smallest slack (0 would mean "the default" again). Nothing to
  // do when it is refused: the sleeps are only a little longer.
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace tavik::platform
