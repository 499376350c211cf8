#pragma once
// Sleeps that end as close to their time as the system allows, for the
// typist's 3 ms pause after every character. Left alone, Linux lets a sleep
// run up to 50 µs past its time (timer slack, to batch wake-ups), and
// Windows ends it at the next tick of the system timer, 15.6 ms by default:
// five times the pause, and five times the window in which a change of focus
// splits a text.
//
// One PreciseSleeps belongs to the thread that made it, and sleeps only on
// that thread. Windows' timer resolution is a setting of the whole system:
// where it has to be raised (no high-resolution timer), it is raised only
// while a PreciseSleeps lives.

#include <chrono>
#include <memory>

namespace tavik::platform {

class PreciseSleeps {
 public:
  PreciseSleeps();
  ~PreciseSleeps();
  PreciseSleeps(const PreciseSleeps&) = delete;
  PreciseSleeps& operator=(const PreciseSleeps&) = delete;

  // At least `d`, and as little more as the system allows.
  void sleep(std::chrono::microseconds d) const;

 private:
  struct Timer;
  std::unique_ptr<Timer> timer_;  // the system's means, when it needs one
};

}  // namespace tavik::platform
