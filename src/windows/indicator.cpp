#include "windows/indicator.h"

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "core/fatal.h"
#include "core/log.h"
#include "engine/engine_state_json.h"
#include "engine/named_thread.h"
#include "windows/indicator_window.h"
#include "windows/log_targets.h"
#include "windows/window_specs.h"

namespace tavik {

namespace {

constexpr double kBottomGap = 62;  // logical pixels between the pill and the monitor's bottom edge

int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);  // halves away from zero
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace

JsonValue voice_level_payload(float level) {
  if (!std::isfinite(level)) return JsonValue::null();
  // fmt writes a float in the shortest form that reads back as that float.
  return JsonValue::number_lexeme(fmt::format("{}", level));
}

IndicatorPosition indicator_position(const MonitorGeometry& m) {
  const double s = m.scale_factor;
  double x = (static_cast<double>(m.width) + (-kIndicatorWindow.width * s)) * 0.5 + static_cast<double>(m.x);
  double y =
      ((static_cast<double>(m.height) + static_cast<double>(m.y)) + (-kIndicatorWindow.height * s)) + (s * -kBottomGap);
  return {saturate(x), saturate(y)};
}

void place_indicator(AppShell& shell) {
  auto monitor = shell.primary_monitor();
  if (!monitor) return;
  auto pos = indicator_position(*monitor);
  (void)shell.set_position(kIndicatorWindow.label, pos.x, pos.y);
}

std::shared_ptr<Indicator> Indicator::create(std::shared_ptr<AppShell> shell, std::chrono::milliseconds delay) {
  return std::shared_ptr<Indicator>(new Indicator(std::move(shell), delay));
}

void Indicator::set_current_state(CurrentState current_state) {
  std::lock_guard lock(current_mu_);
  current_state_ = std::move(current_state);
}

Result<void, std::string> Indicator::create_window() {
  if (auto made = create_indicator_window(*shell_); !made) return made;
  place_indicator(*shell_);
  window_made_ = true;
  return {};
}

void Indicator::show() {
  place_indicator(*shell_);
  (void)shell_->show(kIndicatorWindow.label);
  (void)shell_->set_ignore_cursor_events(kIndicatorWindow.label, true);
}

void Indicator::show_made_again() {
  if (!shell_->window_exists(kIndicatorWindow.label)) {
    if (auto made = create_indicator_window(*shell_); !made) {
      log::warn(kWindowsLog, "cannot make the indicator again: {}", made.error());
      return;
    }
    log::info(kWindowsLog, "made the indicator again after its window was destroyed");
  }
  if (wanted_) show();
}

void Indicator::update(const EngineState& state) {
  last_level_ = kNoLevel;
  const bool shown = !state.is<EngineState::Idle>();
  wanted_ = shown;
  // The status first: a window about to show then has it before its first frame.
  shell_->emit("status", engine_state_json(state));
  if (window_made_ && shown) {
    // Shown, or made again if another program destroyed it, on the main
    // thread, which this caller must not wait for. It is decided there too:
    // that is where the window's end is seen, and a window found here just
    // before it ended would neither show nor be made again at this press.
    shell_->run_on_main_thread([self = shared_from_this()] { self->show_made_again(); });
  } else if (shell_->window_exists(kIndicatorWindow.label)) {
    if (shown) {
      show();
    } else {
      (void)shell_->hide(kIndicatorWindow.label);
    }
  } else {
    return;  // no window yet
  }
  if (state.is<EngineState::Error>()) {
    uint64_t generation = ++error_generation_;
    auto started = spawn_named_thread("tavik-autohide",
                                      [self = shared_from_this(), generation] { self->hide_after_error(generation); });
    if (!started) stop_program(fmt::format("failed to spawn thread: {}", started.error()));
  }
}

void Indicator::hide_after_error(uint64_t generation) {
  std::this_thread::sleep_for(delay_);
  CurrentState current;
  {
    std::lock_guard lock(current_mu_);
    current = current_state_;
  }
  if (!current) return;
  auto state = current();
  if (!state) return;
  if (state->is<EngineState::Error>() && error_generation_.load() == generation) {
    (void)shell_->hide(kIndicatorWindow.label);
  }
}

void Indicator::emit_voice_level(float level) {
  const uint64_t bits = std::bit_cast<uint32_t>(level);
  if (last_level_.exchange(bits) == bits) return;
  shell_->emit("voice-level", voice_level_payload(level));
}

}  // namespace tavik
