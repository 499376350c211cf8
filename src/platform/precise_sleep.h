#pragma once
// Lets the calling thread's timed sleeps end as close to their time as the
// system allows. The typist pauses 3 ms after every character: Linux lets a
// sleep run up to 50 µs past its time by default, to batch wake-ups, which
// made each character cost that much more.

namespace tavik::platform {

void make_sleeps_precise_on_this_thread();

}  // namespace tavik::platform
