/*
 * Drives recordings from the push-to-talk events: a press opens the microphone, marks the status
 * listening and starts a timer; a release, or the timer, stops the capture and queues the clip if
 * it is long enough; an interrupt drops the clip. Each recording gets a new id under the recorder
 * lock, and stops and status changes compare ids so that a stale timer cannot end a newer
 * recording.
 */
#include "engine/engine.h"

#include <system_error>
#include <thread>
#include <utility>

#include "core/fatal.h"
#include "core/log.h"
#include "engine/named_thread.h"

namespace tavik {
namespace {

using Clock = std::chrono::steady_clock;

long long whole_ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Through double: 300.0f becomes 300,000,000,000 nanoseconds.
std::chrono::nanoseconds to_duration(float seconds) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// The release time is taken before the capture stops. At 16,000 samples a second, 4,800 samples
// give exactly 0.3f and are queued, while 4,000 give 0.25 and only end listening for that
// recording.
void finish_recording_of(Engine& engine, std::optional<uint64_t> timer_id) {
  auto released_at = Clock::now();
  auto stopped = engine.stop_capture_of(timer_id);
  if (!stopped) return;
  float duration = static_cast<float>(stopped->clip.size()) / static_cast<float>(kClipSampleRate);
  if (engine.min_clip_seconds <= duration) {
    engine.queue_job(DictationJob{std::move(stopped->clip), released_at}, stopped->recording_id);
  } else {
    log::info(kEngineLog, "{:.2f}s is too short; ignored", duration);
    engine.end_listening_of(stopped->recording_id);
  }
}

void press(const std::shared_ptr<Engine>& engine) {
  Engine& e = *engine;
  Clock::time_point started = Clock::now();
  auto started_capture = e.start_capture();
  if (!started_capture) {
    log::error(kEngineLog, "{}", started_capture.error());
    e.set_error(std::move(started_capture).error());
    return;
  }
  // Success with nothing: a capture already runs, and this press leaves it and its timer alone.
  if (!*started_capture) return;  // already recording
  Engine::Started capture = std::move(**started_capture);
  e.begin_listening(capture.recording_id);
  log::info(kEngineLog, "listening (microphone opened in {} ms)", whole_ms_since(started));
  // The timer gets the recording's end signal, so a release before the limit frees its thread at
  // once.
  e.start_timer(
      MaxLengthTimer{capture.recording_id, engine, to_duration(e.max_recording_seconds), std::move(capture.ended)});
}

// Stops whatever capture runs, without an id check, and throws the clip away.
void interrupt(Engine& engine) {
  auto stopped = engine.stop_capture_of(std::nullopt);
  if (!stopped) return;
  log::info(kEngineLog, "hotkey used in a shortcut; recording discarded");
  engine.end_listening_of(stopped->recording_id);
}

}  // namespace

Engine::Engine(Sender<DictationJob> jobs, StateListener on_state, std::unique_ptr<Recorder> recorder,
               EngineLimits limits, TimerStarter start_timer_)
    : min_clip_seconds(limits.min_clip_seconds),
      max_recording_seconds(limits.max_recording_seconds),
      min_voiced_seconds(limits.min_voiced_seconds),
      start_timer(std::move(start_timer_)),
      jobs_(std::move(jobs)),
      on_state_(std::move(on_state)),
      recorder_(std::move(recorder)) {}

// The whole start runs under the recorder lock, taking microphone_error and the typing gate's lock
// inside it, as the header's lock order allows.
Result<std::optional<Engine::Started>, std::string> Engine::start_capture() {
  auto recorder = recorder_.lock();
  if ((*recorder)->is_recording()) return std::optional<Started>();
  auto result = (*recorder)->start();
  if (!result) {
    std::string text = result.error().describe();
    microphone_error.set(text);
    return Err(std::move(text));
  }
  microphone_error.set(std::nullopt);
  typing_gate.set_open(false);
  recording_end_ = std::make_shared<RecordingEnd>();
  // fetch_add returns the old value, so the first recording is 1 and 0 never names one.
  return std::optional<Started>(Started{recording_id_.fetch_add(1) + 1, recording_end_});
}

std::optional<Engine::Stopped> Engine::stop_capture_of(std::optional<uint64_t> only) {
  std::optional<Result<std::vector<int16_t>, MicError>> stopped;
  uint64_t id = 0;
  {
    auto recorder = recorder_.lock();
    id = recording_id_.load();
    // A timer for recording 3 that fires after recording 4 started finds id 4 here and stops
    // nothing.
    if (only && id != *only) return std::nullopt;
    if (!(*recorder)->is_recording()) return std::nullopt;
    if (only) log::info(kEngineLog, "maximum length reached");
    stopped.emplace((*recorder)->stop());
    typing_gate.set_open(true);
    // exchange clears the field, so each recording's end is signalled once, by whoever stops it
    // first.
    if (auto ended = std::exchange(recording_end_, nullptr)) ended->signal();
  }
  if (stopped->ok()) return Stopped{std::move(*stopped).value(), id};
  std::string text = stopped->error().describe();
  log::error(kEngineLog, "{}", text);
  // Listening ends before set_error, which ignores failures while recording is set.
  end_listening_of(id);
  set_error(std::move(text));
  return std::nullopt;
}

void Engine::begin_listening(uint64_t id) {
  auto s = state_.lock();
  s->recording = true;
  s->recording_of = id;
  refresh_status(*s);
}

bool Engine::queue_job(DictationJob job, std::optional<uint64_t> ending_recording) {
  // Sent under the state lock (the channel only takes its own), so that the
  // worker's job_finished for it comes after this status. A job that could
  // not be sent is not counted: nobody would finish it, and the status would
  // stay "transcribing" for ever.
  auto s = state_.lock();
  bool sent = jobs_.send(std::move(job));
  if (sent) s->pending += 1;
  // Only the recording the clip came from is ended; a newer one keeps its flag.
  if (ending_recording && s->recording_of == *ending_recording) s->recording = false;
  refresh_status(*s);
  return sent;
}

void Engine::job_finished() {
  auto s = state_.lock();
  s->pending -= 1;
  refresh_status(*s);
}

unsigned Engine::pending_jobs() { return state_.lock()->pending; }

void Engine::refresh_status() {
  auto s = state_.lock();
  refresh_status(*s);
}

void Engine::refresh_status(DictationState& s) {
  // Listening wins over transcribing: with recording set and 2 pending jobs the status is
  // listening.
  EngineState next = s.recording     ? EngineState::listening()
                     : s.pending > 0 ? EngineState::transcribing()
                                     : EngineState::idle();
  // An Error status is always replaced and announced, so the next refresh clears a shown failure
  // even when the derived state is the one from before it.
  if (s.status.is<EngineState::Error>() || !(s.status == next)) {
    s.status = std::move(next);
    if (on_state_) on_state_(s.status);
  }
}

void Engine::end_listening() {
  auto s = state_.lock();
  s->recording = false;
  refresh_status(*s);
}

void Engine::end_listening_of(uint64_t id) {
  auto s = state_.lock();
  if (s->recording_of == id) s->recording = false;
  refresh_status(*s);
}

void Engine::set_error(std::string text) {
  auto s = state_.lock();
  // Failures are not shown while the user is recording.
  if (s->recording) return;
  // Set directly, bypassing the derived status; it stays until the next refresh.
  s->status = EngineState::error(std::move(text));
  if (on_state_) on_state_(s->status);
}

EngineState Engine::current_state() { return state_.lock()->status; }

void on_hotkey_event(const std::shared_ptr<Engine>& engine, HotkeyEvent event) {
  switch (event) {
    case HotkeyEvent::Pressed: press(engine); break;
    case HotkeyEvent::Released: finish_recording(*engine); break;
    case HotkeyEvent::Interrupted: interrupt(*engine); break;
  }
}

HotkeyHandler hotkey_handler(std::shared_ptr<Engine> engine) {
  // The handler owns a shared_ptr, keeping the engine alive as long as the handler exists.
  return [engine = std::move(engine)](HotkeyEvent event) { on_hotkey_event(engine, event); };
}

HotkeyHoldListener hotkey_hold_listener(std::shared_ptr<Engine> engine) {
  return [engine = std::move(engine)](bool held) { engine->hotkey_hold.set(held); };
}

void finish_recording(Engine& engine) { finish_recording_of(engine, std::nullopt); }

// Unlike finish_recording, it queues nothing and leaves the recording flag and status as they are.
std::optional<std::vector<int16_t>> stop_capture(Engine& engine) {
  auto stopped = engine.stop_capture_of(std::nullopt);
  if (!stopped) return std::nullopt;
  return std::move(stopped->clip);
}

void run_max_length_timer(MaxLengthTimer timer) {
  if (timer.ended) {
    // Holding neither the engine nor its locks meanwhile.
    if (timer.ended->wait_until(Clock::now() + timer.duration)) return;
  } else {
    std::this_thread::sleep_for(timer.duration);
  }
  // A destroyed engine ends the timer quietly; otherwise only the timer's own recording can be
  // stopped.
  auto engine = timer.engine.lock();
  if (!engine) return;
  finish_recording_of(*engine, timer.recording_id);
}

void spawn_max_length_timer(MaxLengthTimer timer) {
  // Named, or it would carry the name of the push-to-talk thread that started it.
  auto shared = std::make_shared<MaxLengthTimer>(std::move(timer));
  auto started = spawn_named_thread("tavik-timer", [shared] { run_max_length_timer(std::move(*shared)); });
  if (!started) stop_program(fmt::format("failed to spawn thread: {}", started.error()));
}

void wait_for_hotkey_release(Engine& engine) { engine.typing_gate.wait_open(); }

bool wait_while_hotkey_held(Engine& engine) { return engine.hotkey_hold.wait_released(); }

}  // namespace tavik
