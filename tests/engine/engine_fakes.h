#pragma once
// Fakes of the engine's collaborators: a scripted microphone and a listener
// that records every status it is told.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"

namespace tavik::test {

// What the fake recorder does; the test keeps a reference after the engine
// took the recorder.
struct FakeMic {
  std::mutex mu;
  bool running = false;
  int starts = 0;
  int stops = 0;
  size_t clip_samples = 4800;  // length of the next clip
  std::optional<MicError> fail_next_start;
  std::optional<MicError> fail_next_stop;
  // Called inside is_recording, with the engine's recorder lock held.
  std::function<void()> on_is_recording;

  bool is_running() {
    std::lock_guard lock(mu);
    return running;
  }
};

// Each clip is filled with the number of its recording (1, 2, ...).
class FakeRecorder final : public Recorder {
 public:
  explicit FakeRecorder(std::shared_ptr<FakeMic> mic) : mic_(std::move(mic)) {}
  Result<void, MicError> start() override {
    std::lock_guard lock(mic_->mu);
    if (auto e = std::exchange(mic_->fail_next_start, std::nullopt)) return Err(*e);
    mic_->running = true;
    ++mic_->starts;
    return {};
  }
  Result<std::vector<int16_t>, MicError> stop() override {
    std::lock_guard lock(mic_->mu);
    mic_->running = false;
    ++mic_->stops;
    if (auto e = std::exchange(mic_->fail_next_stop, std::nullopt)) return Err(*e);
    return std::vector<int16_t>(mic_->clip_samples, static_cast<int16_t>(mic_->starts));
  }
  bool is_recording() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mic_->mu);
      hook = mic_->on_is_recording;
    }
    if (hook) hook();
    return mic_->is_running();
  }

 private:
  std::shared_ptr<FakeMic> mic_;
};

class StateLog {
 public:
  void add(const EngineState& s) {
    {
      std::lock_guard lock(mu_);
      states_.push_back(s);
    }
    cv_.notify_all();
  }
  std::vector<EngineState> all() {
    std::lock_guard lock(mu_);
    return states_;
  }
  // Waits (as a guard against a hang, not as a measure) until the listener
  // was told `s`.
  void wait_for(const EngineState& s) {
    std::unique_lock lock(mu_);
    bool seen = cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& x : states_)
        if (x == s) return true;
      return false;
    });
    ASSERT_TRUE(seen) << "never told " << s.name();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<EngineState> states_;
};

// Timers that the test runs itself instead of threads that sleep 300 s.
struct TimerBox {
  std::mutex mu;
  std::vector<MaxLengthTimer> timers;
  std::vector<MaxLengthTimer> all() {
    std::lock_guard lock(mu);
    return timers;
  }
};

struct EngineRig {
  std::shared_ptr<FakeMic> mic = std::make_shared<FakeMic>();
  std::shared_ptr<StateLog> states = std::make_shared<StateLog>();
  std::shared_ptr<TimerBox> timers = std::make_shared<TimerBox>();
  Receiver<DictationJob> jobs;
  std::shared_ptr<Engine> engine;

  // real_timers: the engine starts its own timer threads.
  explicit EngineRig(EngineLimits limits = {}, bool real_timers = false) {
    auto [tx, rx] = channel<DictationJob>();
    jobs = std::move(rx);
    TimerStarter starter = spawn_max_length_timer;
    if (!real_timers) {
      starter = [box = timers](MaxLengthTimer t) {
        std::lock_guard lock(box->mu);
        box->timers.push_back(std::move(t));
      };
    }
    engine = std::make_shared<Engine>(
        std::move(tx), [log = states](const EngineState& s) { log->add(s); }, std::make_unique<FakeRecorder>(mic),
        limits, std::move(starter));
  }

  void send(HotkeyEvent e) { on_hotkey_event(engine, e); }
  void record(size_t samples) {
    {
      std::lock_guard lock(mic->mu);
      mic->clip_samples = samples;
    }
    send(HotkeyEvent::Pressed);
    send(HotkeyEvent::Released);
  }
  // What the worker does after each job.
  void finish_job() { engine->job_finished(); }
  unsigned pending() { return engine->pending_jobs(); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& s : states->all()) out.push_back(s.is<EngineState::Error>() ? "error: " + s.message() : s.name());
    return out;
  }
};

}  // namespace tavik::test
