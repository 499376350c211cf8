#include "engine/engine.h"

#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/fatal.h"
#include "engine/named_thread.h"

namespace tavik {
namespace {

using Clock = std::chrono::steady_clock;
using Clip = std::vector<int16_t>;

long long whole_ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::chrono::nanoseconds to_duration(float seconds) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

struct Stopped {
  Clip clip;
  uint64_t recording_id;  // the recording the clip belongs to
};

// Stops the capture under one hold of the recorder lock. With `timer_id` set
// it only stops the recording that timer was started for: checking and
// stopping in separate holds would let a release and a new press in between
// have the old timer end the new recording.
std::optional<Stopped> stop_capture_of(Engine& engine, const uint64_t* timer_id) {
  std::optional<Result<Clip, MicError>> stopped;
  uint64_t id = 0;
  {
    auto recorder = engine.recorder.lock();
    // Starts increment the id under this lock, so it names the running recording.
    id = engine.recording_id.load();
    if (timer_id && id != *timer_id) return std::nullopt;
    if (!(*recorder)->is_recording()) return std::nullopt;
    if (timer_id) log::info(kEngineLog, "maximum length reached");
    stopped.emplace((*recorder)->stop());
    engine.typing_gate.set_open(true);
  }
  if (stopped->ok()) return Stopped{std::move(*stopped).value(), id};
  std::string text = stopped->error().describe();
  log::error(kEngineLog, "{}", text);
  engine.end_listening_of(id);
  engine.set_error(std::move(text));
  return std::nullopt;
}

void finish_recording_of(Engine& engine, const uint64_t* timer_id) {
  auto released_at = Clock::now();
  auto stopped = stop_capture_of(engine, timer_id);
  if (!stopped) return;
  float duration = static_cast<float>(stopped->clip.size()) / static_cast<float>(kClipSampleRate);
  if (engine.min_clip_seconds <= duration) {
    {
      auto state = engine.state.lock();
      state->pending += 1;
      engine.refresh_status(*state);
    }
    if (!engine.jobs.send(DictationJob{std::move(stopped->clip), released_at})) {
      // Nobody will finish this job: take it back out of the count, or the
      // status would stay "transcribing" for ever.
      auto state = engine.state.lock();
      state->pending -= 1;
    }
  } else {
    log::info(kEngineLog, "{:.2f}s is too short; ignored", duration);
  }
  engine.end_listening_of(stopped->recording_id);
}

void press(const std::shared_ptr<Engine>& engine) {
  Engine& e = *engine;
  Clock::time_point started;
  uint64_t id = 0;
  std::optional<std::string> failure;
  {
    auto recorder = e.recorder.lock();
    if ((*recorder)->is_recording()) return;
    started = Clock::now();
    auto result = (*recorder)->start();
    if (!result) {
      failure = result.error().describe();
    } else {
      e.microphone_error.set(std::nullopt);
      e.typing_gate.set_open(false);
      id = e.recording_id.fetch_add(1) + 1;
    }
  }
  if (failure) {
    log::error(kEngineLog, "{}", *failure);
    e.microphone_error.set(*failure);
    e.set_error(std::move(*failure));
    return;
  }
  {
    auto state = e.state.lock();
    state->recording = true;
    state->recording_of = id;
    e.refresh_status(*state);
  }
  log::info(kEngineLog, "listening (microphone opened in {} ms)", whole_ms_since(started));
  e.start_timer(MaxLengthTimer{id, engine, to_duration(e.max_recording_seconds)});
}

void interrupt(Engine& engine) {
  auto stopped = stop_capture_of(engine, nullptr);
  if (!stopped) return;
  log::info(kEngineLog, "hotkey used in a shortcut; recording discarded");
  engine.end_listening_of(stopped->recording_id);
}

}  // namespace

Engine::Engine(Sender<DictationJob> jobs_, StateListener on_state_, std::unique_ptr<Recorder> recorder_,
               EngineLimits limits, TimerStarter start_timer_)
    : jobs(std::move(jobs_)),
      on_state(std::move(on_state_)),
      recorder(std::move(recorder_)),
      min_clip_seconds(limits.min_clip_seconds),
      max_recording_seconds(limits.max_recording_seconds),
      min_voiced_seconds(limits.min_voiced_seconds),
      start_timer(std::move(start_timer_)) {}

void Engine::refresh_status(DictationState& s) {
  EngineState next = s.recording      ? EngineState::listening()
                     : s.pending > 0  ? EngineState::transcribing()
                                      : EngineState::idle();
  if (s.status.is<EngineState::Error>() || !(s.status == next)) {
    s.status = std::move(next);
    if (on_state) on_state(s.status);
  }
}

void Engine::end_listening() {
  auto s = state.lock();
  s->recording = false;
  refresh_status(*s);
}

void Engine::end_listening_of(uint64_t id) {
  auto s = state.lock();
  if (s->recording_of == id) s->recording = false;
  refresh_status(*s);
}

void Engine::set_error(std::string text) {
  auto s = state.lock();
  // Failures are not shown while the user is recording.
  if (s->recording) return;
  s->status = EngineState::error(std::move(text));
  if (on_state) on_state(s->status);
}

EngineState Engine::current_state() { return state.lock()->status; }

void on_hotkey_event(const std::shared_ptr<Engine>& engine, HotkeyEvent event) {
  switch (event) {
    case HotkeyEvent::Pressed:
      press(engine);
      break;
    case HotkeyEvent::Released:
      finish_recording(*engine);
      break;
    case HotkeyEvent::Interrupted:
      interrupt(*engine);
      break;
  }
}

HotkeyHandler hotkey_handler(std::shared_ptr<Engine> engine) {
  return [engine = std::move(engine)](HotkeyEvent event) { on_hotkey_event(engine, event); };
}

void finish_recording(Engine& engine) { finish_recording_of(engine, nullptr); }

std::optional<std::vector<int16_t>> stop_capture(Engine& engine) {
  auto stopped = stop_capture_of(engine, nullptr);
  if (!stopped) return std::nullopt;
  return std::move(stopped->clip);
}

void run_max_length_timer(MaxLengthTimer timer) {
  std::this_thread::sleep_for(timer.duration);
  auto engine = timer.engine.lock();
  if (!engine) return;
  finish_recording_of(*engine, &timer.recording_id);
}

void spawn_max_length_timer(MaxLengthTimer timer) {
  // Named, or it would carry the name of the push-to-talk thread that started it.
  auto shared = std::make_shared<MaxLengthTimer>(std::move(timer));
  auto started = spawn_named_thread("tavik-timer", [shared] { run_max_length_timer(std::move(*shared)); });
  if (!started) stop_program(fmt::format("failed to spawn thread: {}", started.error()));
}

void wait_for_hotkey_release(Engine& engine) { engine.typing_gate.wait_open(); }

}  // namespace tavik
