#include "platform/precise_sleep.h"

namespace tavik::platform {

// Windows has no timer slack per thread: a sleep ends at the next tick of the
// system timer, whose rate the program leaves alone.
void make_sleeps_precise_on_this_thread() {}

}  // namespace tavik::platform
