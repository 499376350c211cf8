#pragma once
// The dictation engine: starts and stops the microphone on the push-to-talk
// events, turns finished recordings into jobs for the worker, keeps the
// dictation status and tells its listener of every change, closes the typing
// gate while a recording runs, and ends a recording after the maximum length.
//
// Locks: `recorder` may be held while `microphone_error` or the typing gate's
// lock is taken; `state` is never held together with another engine lock.
// The state listener is called with `state` held.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/guarded.h"
#include "engine/dictation_job.h"
#include "engine/engine_state.h"
#include "engine/hotkey_event.h"
#include "engine/hotkey_hold.h"
#include "engine/listeners.h"
#include "engine/log_targets.h"
#include "engine/recorder.h"
#include "engine/recording_end.h"
#include "engine/typing_gate.h"

namespace tavik {

inline constexpr int kClipSampleRate = 16000;

// Compared in 32-bit floats: 0.3f is the float nearest to 0.3.
struct EngineLimits {
  float min_clip_seconds = 0.3f;         // shorter clips are ignored
  float max_recording_seconds = 300.0f;  // a recording is ended after this long
  float min_voiced_seconds = 0.3f;       // the worker skips clips with less speech
};

struct DictationState {
  EngineState status = EngineState::idle();
  unsigned pending = 0;    // jobs queued and not yet finished by the worker
  bool recording = false;  // from a successful start until the recording is ended
  // The recording that `recording` stands for: a timer thread that ends one
  // recording must not clear the flag of the next, started meanwhile.
  uint64_t recording_of = 0;
};

class Engine;

// What a maximum-length timer thread receives.
struct MaxLengthTimer {
  uint64_t recording_id = 0;  // the recording it may end
  std::weak_ptr<Engine> engine;
  std::chrono::nanoseconds duration{};
  // Signalled when that recording ends, whoever ends it: the thread then
  // goes at once instead of sleeping out the limit. Absent: it sleeps.
  std::shared_ptr<RecordingEnd> ended;
};

// Starts the thread of a recording's maximum-length timer.
using TimerStarter = std::function<void(MaxLengthTimer)>;
// The real one: a detached thread running run_max_length_timer.
void spawn_max_length_timer(MaxLengthTimer timer);

class Engine {
 public:
  Engine(Sender<DictationJob> jobs, StateListener on_state, std::unique_ptr<Recorder> recorder,
         EngineLimits limits = {}, TimerStarter start_timer = spawn_max_length_timer);

  // A stopped capture: its clip and the recording it belongs to.
  struct Stopped {
    std::vector<int16_t> clip;
    uint64_t recording_id = 0;
  };

  // A started capture: its recording and what tells of its end.
  struct Started {
    uint64_t recording_id = 0;
    std::shared_ptr<RecordingEnd> ended;
  };

  // Starts the microphone unless a capture runs, and closes the typing gate.
  // The new recording, nothing when a capture was running already, or the
  // failure's text (then kept as the microphone error).
  Result<std::optional<Started>, std::string> start_capture();
  // Stops the capture under one hold of the recorder lock and opens the
  // typing gate. With `only` set it stops only that recording: checking and
  // stopping in separate holds would let a release and a new press in
  // between have an old timer end the new recording. Signals the
  // recording's end. A failed stop is logged and shown; nothing then, as
  // when no capture ran.
  std::optional<Stopped> stop_capture_of(std::optional<uint64_t> only);
  // The recording of the last successful start; 0 before the first.
  uint64_t recording_id() const { return recording_id_.load(); }

  // Sets `recording` for this recording and refreshes the status.
  void begin_listening(uint64_t recording_id);
  // Clears `recording` and refreshes the status.
  void end_listening();
  // The same, but leaves `recording` alone when a newer recording set it.
  void end_listening_of(uint64_t recording_id);

  // Counts the job as pending and queues it for the worker; false, and
  // nothing counted, when the worker is gone. Given the recording whose
  // stopped clip it is, ends that recording's listening under the same lock:
  // the typing gate is open by then, and a quick worker could otherwise be
  // done with the job before the status left "listening", so that
  // "transcribing" was never shown for it.
  bool queue_job(DictationJob job, std::optional<uint64_t> ending_recording = std::nullopt);
  // The worker is done with a job: one fewer pending, status refreshed.
  void job_finished();
  unsigned pending_jobs();

  // Shows a failure as the Error status, unless a recording runs.
  void set_error(std::string text);
  // A copy of the status.
  EngineState current_state();
  // Derives the status from `recording` and `pending` and tells the listener
  // when it changed (an Error always counts as a change).
  void refresh_status();

  TypingGate typing_gate;
  HotkeyHold hotkey_hold;  // set by the push-to-talk thread
  Guarded<std::optional<std::string>> microphone_error;  // text of the last failed start
  const float min_clip_seconds;
  const float max_recording_seconds;
  const float min_voiced_seconds;
  TimerStarter start_timer;

 private:
  // The caller holds the state lock: pass what it locked.
  void refresh_status(DictationState& locked);

  Sender<DictationJob> jobs_;
  StateListener on_state_;
  Guarded<std::unique_ptr<Recorder>> recorder_;  // every call to it under this lock
  // The running recording's end signal; under the recorder lock.
  std::shared_ptr<RecordingEnd> recording_end_;
  Guarded<DictationState> state_;
  // Incremented by each successful start, under the recorder lock, so that
  // under that lock it names the running recording.
  std::atomic<uint64_t> recording_id_{0};
};

// The body of the push-to-talk thread's HotkeyHandler.
void on_hotkey_event(const std::shared_ptr<Engine>& engine, HotkeyEvent event);
HotkeyHandler hotkey_handler(std::shared_ptr<Engine> engine);
// Keeps the engine's hotkey_hold; called on the push-to-talk thread.
HotkeyHoldListener hotkey_hold_listener(std::shared_ptr<Engine> engine);

// Ends the running recording and queues it as a job when it is long enough.
void finish_recording(Engine& engine);

// Stops the running capture and opens the typing gate; the clip, or nothing
// when no capture ran or stopping failed.
std::optional<std::vector<int16_t>> stop_capture(Engine& engine);

// The body of a timer thread: waits out the limit, then ends the recording
// if it is still the one the timer was started for. A recording that ends
// earlier lets the thread go at once.
void run_max_length_timer(MaxLengthTimer timer);

// Returns when the typing gate is open.
void wait_for_hotkey_release(Engine& engine);

// Returns false at once when the push-to-talk key is up; else waits for its
// release and returns true.
bool wait_while_hotkey_held(Engine& engine);

}  // namespace tavik
