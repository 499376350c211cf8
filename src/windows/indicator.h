#pragma once
// The indicator window follows the engine's status: shown near the bottom
// edge of the primary monitor while listening, transcribing or showing an
// error (hidden again 3.5 s after an error), hidden when idle. Every status
// also goes to the web views as the event "status", and the microphone level
// as "voice-level". A window that another program destroyed is made again
// at the next status that shows it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/json_value.h"
#include "engine/engine_state.h"
#include "platform/app_shell.h"

namespace tavik {

// The level as the shortest number that reads back as the same float; null
// when it is not finite.
JsonValue voice_level_payload(float level);

struct IndicatorPosition {
  int32_t x;
  int32_t y;
  bool operator==(const IndicatorPosition&) const = default;
};

// Centred horizontally, its bottom edge 62 logical pixels above the bottom of
// the monitor, in physical pixels.
IndicatorPosition indicator_position(const MonitorGeometry& monitor);

// Moves the indicator to its place; does nothing without a primary monitor.
void place_indicator(AppShell& shell);

class Indicator : public std::enable_shared_from_this<Indicator> {
 public:
  // The engine's status, or nothing while the application state is not registered yet.
  using CurrentState = std::function<std::optional<EngineState>()>;

  static constexpr std::chrono::milliseconds kErrorHideDelay{3500};

  static std::shared_ptr<Indicator> create(std::shared_ptr<AppShell> shell,
                                           std::chrono::milliseconds error_hide_delay = kErrorHideDelay);
  // Set once the engine exists; the auto-hide threads read the status through it.
  void set_current_state(CurrentState current_state);

  // Makes the hidden window and places it; from then on it is made again
  // whenever it is found gone. Main thread, once.
  Result<void, std::string> create_window();

  // The body of the engine's StateListener; runs with the engine's state lock
  // held, so it only queues window work and never reads the engine itself.
  void update(const EngineState& state);
  // The body of the LevelListener. A level equal to the one last sent since
  // the status last changed is not sent again: it would change nothing on
  // the page, and while the key is held in silence the same level comes
  // every 33 ms.
  void emit_voice_level(float level);

 private:
  Indicator(std::shared_ptr<AppShell> shell, std::chrono::milliseconds delay)
      : shell_(std::move(shell)), delay_(delay) {}
  void show();
  void show_made_again();
  void hide_after_error(uint64_t generation);

  std::shared_ptr<AppShell> shell_;
  std::chrono::milliseconds delay_;
  std::atomic<uint64_t> error_generation_{0};
  // The bits of the level last sent, or kNoLevel since the status changed.
  static constexpr uint64_t kNoLevel = uint64_t{1} << 32;
  std::atomic<uint64_t> last_level_{kNoLevel};
  std::mutex current_mu_;
  CurrentState current_state_;
  std::atomic<bool> window_made_{false};
  // Whether the newest status shows the window: a window made again on the
  // main thread shows only if it still does.
  std::atomic<bool> wanted_{false};
};

}  // namespace tavik
