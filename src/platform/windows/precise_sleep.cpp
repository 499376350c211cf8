#include "platform/precise_sleep.h"

#include <windows.h>
#include <mmsystem.h>

#include "platform/windows/owners.h"

namespace tavik::platform {

namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later; older
// systems refuse it), which mingw-w64's headers do not name yet.
constexpr DWORD kHighResolutionTimer = 0x00000002;

}  // namespace

// A high-resolution waitable timer ends a wait within a fraction of a
// millisecond without touching the system timer. Without one, the system
// timer ticks every millisecond while this lives.
struct PreciseSleeps::Timer {
  HandleOwned timer;
  bool period_raised = false;
};

PreciseSleeps::PreciseSleeps() : timer_(std::make_unique<Timer>()) {
  timer_->timer.reset(CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS));
  if (!timer_->timer) timer_->period_raised = timeBeginPeriod(1) == TIMERR_NOERROR;
}

PreciseSleeps::~PreciseSleeps() {
  if (timer_->period_raised) timeEndPeriod(1);
}

void PreciseSleeps::sleep(std::chrono::microseconds d) const {
  if (d.count() <= 0) return;
  if (timer_->timer) {
    LARGE_INTEGER due;
    due.QuadPart = -d.count() * 10;  // negative: relative to now, in units of 100 ns
    if (SetWaitableTimer(timer_->timer.get(), &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer_->timer.get(), INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  // Whole milliseconds, rounded up: never shorter than asked.
  Sleep(static_cast<DWORD>((d.count() + 999) / 1000));
}

}  // namespace tavik::platform
