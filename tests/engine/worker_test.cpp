/*
 * Tests the worker, which takes dictation jobs off the engine's queue and checks each clip's
 * frames with a voice detector. A clip that passes is uploaded to the transcriber as WAV, and the
 * trimmed text is typed with a trailing space. The detector, server and keyboard are replaced by
 * fakes whose shared scripts are guarded by mutexes, because the worker may run on another thread.
 * WorkerRig wires them into one WorkerContext: start builds the Worker, run queues a job and
 * processes it, and the engine state names the rig records show what the user would have seen.
 */
#include "engine/worker.h"

#include <gtest/gtest.h>


#include <deque>
#include <future>
#include <thread>

#include "engine_fakes.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/thread_names.h"

namespace tavik::test {
namespace {

using Names = std::vector<std::string>;

// Frames whose first sample is not zero count as speech.
struct DetectorScript {
  // Guards the script, since the detector may be called from the worker's own thread.
  std::mutex mu;
  bool fail_allocation = false;
  std::vector<size_t> frame_sizes;  // of every frame examined
};
class ScriptedDetector final : public VoiceDetector {
 public:
  explicit ScriptedDetector(std::shared_ptr<DetectorScript> s) : s_(std::move(s)) {}
  // Records every frame's length. Since clip fills voiced frames with 1 and the rest with 0, the
  // first sample decides speech.
  bool is_voiced(std::span<const int16_t> frame) override {
    std::lock_guard lock(s_->mu);
    s_->frame_sizes.push_back(frame.size());
    return frame[0] != 0;
  }

 private:
  std::shared_ptr<DetectorScript> s_;
};

// A clip of whole frames, the first `voiced` of them speech, plus `extra` samples.
std::vector<int16_t> clip(size_t frames, size_t voiced, size_t extra = 0) {
  // With kVoiceFrameSamples at 480, clip(9, 9, 479) is 4,799 samples: nine voiced frames plus a
  // partial frame that the detector never sees.
  std::vector<int16_t> out(frames * kVoiceFrameSamples + extra, 0);
  std::fill_n(out.begin(), voiced * kVoiceFrameSamples, int16_t{1});
  return out;
}

struct ServerScript {
  std::mutex mu;
  // Each call pops one reply; once the queue is empty every call answers "hello".
  std::deque<std::function<Result<std::string, ApiError>()>> replies;  // one per call; empty: "hello"
  std::vector<std::vector<uint8_t>> received;
};

struct Keyboard {
  std::mutex mu;
  // Notified after each type_text call is counted, so a test can wait until the worker has reached
  // typing.
  std::condition_variable cv;
  std::shared_ptr<FakeMic> mic;
  int builds = 0;
  // Popped once per build; a nullopt entry, like an empty queue, lets the build succeed.
  std::deque<std::optional<TypeError>> build_results;  // empty: success
  std::deque<std::optional<TypeError>> type_results;   // per call; empty: success
  // Builds are numbered from 1, so {1, 2} means the second call used a rebuilt typer.
  std::vector<int> typer_of_call;                      // which build typed each call
  std::string typed;
  bool typed_during_recording = false;
  int calls = 0;
};

class ScriptedTyper final : public Typer {
 public:
  ScriptedTyper(std::shared_ptr<Keyboard> k, int build) : k_(std::move(k)), build_(build) {}
  // The call is counted and a scripted error is returned before anything is typed. On success the
  // listeners are woken outside the lock.
  Result<void, TypeError> type_text(std::string_view text, const TypingWaits& waits) override {
    {
      std::lock_guard lock(k_->mu);
      ++k_->calls;
      k_->typer_of_call.push_back(build_);
      if (!k_->type_results.empty()) {
        auto r = k_->type_results.front();
        k_->type_results.pop_front();
        if (r) return Err(*r);
      }
    }
    k_->cv.notify_all();
    for (char c : text) {
      // Each character first waits for the recording to be over. mu is taken only afterwards, so a
      // blocked wait never holds the keyboard's lock.
      waits.recording_over();
      std::lock_guard lock(k_->mu);
      // Flags any character typed while the microphone was still running.
      if (k_->mic->is_running()) k_->typed_during_recording = true;
      k_->typed += c;
    }
    return {};
  }

 private:
  std::shared_ptr<Keyboard> k_;
  int build_;
};

struct WorkerRig {
  EngineRig rig;
  std::shared_ptr<DetectorScript> detector = std::make_shared<DetectorScript>();
  std::shared_ptr<ServerScript> server = std::make_shared<ServerScript>();
  std::shared_ptr<Keyboard> keyboard = std::make_shared<Keyboard>();
  std::optional<Worker> worker;

  WorkerRig() { keyboard->mic = rig.mic; }

  WorkerContext context() {
    WorkerContext ctx;
    // Moves the rig's job receiver into the context, so only one context per rig can take jobs.
    ctx.jobs = std::move(rig.jobs);
    ctx.engine = rig.engine;
    // Each build takes the next number and the next scripted result, so a failed typer can be
    // followed by a working one.
    ctx.make_typer = [k = keyboard]() -> Result<std::unique_ptr<Typer>, TypeError> {
      std::lock_guard lock(k->mu);
      int build = ++k->builds;
      if (!k->build_results.empty()) {
        auto r = k->build_results.front();
        k->build_results.pop_front();
        if (r) return Err(*r);
      }
      return std::unique_ptr<Typer>(std::make_unique<ScriptedTyper>(k, build));
    };
    // The WAV is recorded and the reply chosen under the lock, but the reply runs after the lock
    // is released, so a reply that throws leaves the script usable.
    ctx.transcriber = [s = server](std::vector<uint8_t> wav) -> Result<std::string, ApiError> {
      std::function<Result<std::string, ApiError>()> reply;
      {
        std::lock_guard lock(s->mu);
        s->received.push_back(std::move(wav));
        if (!s->replies.empty()) {
          reply = std::move(s->replies.front());
          s->replies.pop_front();
        }
      }
      return reply ? reply() : Result<std::string, ApiError>(std::string("hello"));
    };
    // Returning nullptr when allocation is set to fail stands in for a detector that could not be
    // made.
    ctx.make_detector = [d = detector]() -> std::unique_ptr<VoiceDetector> {
      std::lock_guard lock(d->mu);
      if (d->fail_allocation) return nullptr;
      return std::make_unique<ScriptedDetector>(d);
    };
    return ctx;
  }
  void start() { worker.emplace(context()); }
  // The result is captured by copy and returned by the one call that pops it.
  void reply(Result<std::string, ApiError> r) {
    std::lock_guard lock(server->mu);
    server->replies.push_back([r]() { return r; });
  }
  // Queues a job the way the engine does.
  void queue(std::vector<int16_t> samples) {
    ASSERT_TRUE(rig.engine->queue_job(DictationJob{std::move(samples), std::chrono::steady_clock::now()}));
  }
  // Asserts that run_once returned true.
  void run(std::vector<int16_t> samples) {
    queue(std::move(samples));
    ASSERT_TRUE(worker->run_once());
  }
  size_t transcriptions() {
    std::lock_guard lock(server->mu);
    return server->received.size();
  }
  std::string typed() {
    std::lock_guard lock(keyboard->mu);
    return keyboard->typed;
  }
};

TEST(WorkerVoiceCheck, TenVoicedFramesAreTranscribedNineAreSkipped) {
  struct Row {
    std::vector<int16_t> samples;
    bool transcribed;
    size_t frames_examined;
    const char* line;
  };
  // Ten voiced frames of 480 samples (0.3 s) is the bar, whatever the clip's length. Lengths are
  // logged to one decimal and voiced time to two: 4,799 samples shows as 0.3s and nine frames as
  // 0.27s.
  const Row rows[] = {
      {clip(20, 10), true, 20, nullptr},
      {clip(20, 9), false, 20, "no speech in 0.6s clip (0.27s voiced); skipped"},
      {clip(10, 10), true, 10, nullptr},                                              // 4,800 samples
      {clip(9, 9, 479), false, 9, "no speech in 0.3s clip (0.27s voiced); skipped"},  // 4,799
      {clip(0, 0, 479), false, 0, "no speech in 0.0s clip (0.00s voiced); skipped"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.samples.size());
    LogCapture logs;
    WorkerRig w;
    w.start();
    w.run(r.samples);
    EXPECT_EQ(w.transcriptions(), r.transcribed ? 1u : 0u);
    // Every whole frame is examined, even after the tenth voiced one, and a trailing partial frame
    // never is.
    EXPECT_EQ(w.detector->frame_sizes, std::vector<size_t>(r.frames_examined, kVoiceFrameSamples));
    if (r.line) {
      EXPECT_NE(logs.text().find(std::string(r.line) + "\n"), std::string::npos) << logs.text();
    }
    EXPECT_EQ(w.rig.engine->current_state(), EngineState::idle());
    EXPECT_EQ(w.rig.pending(), 0u);
  }
}

TEST(WorkerUpload, TheTranscriberGetsTheClipAsWav) {
  WorkerRig w;
  w.start();
  // 10 × 480 + 7 samples gives n = 4,807, and the last sample is set negative to check byte order.
  auto samples = clip(10, 10, 7);
  samples.back() = -2;
  w.run(samples);
  ASSERT_EQ(w.transcriptions(), 1u);
  const auto& wav = w.server->received[0];
  const size_t n = samples.size();
  // The WAV is a 44-byte header followed by two bytes per sample. The RIFF size at offset 4 counts
  // everything after its own 8 bytes, and the data size sits at 40.
  ASSERT_EQ(wav.size(), 44 + 2 * n);
  auto u32 = [&](size_t at) { return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | uint32_t(wav[at + 3]) << 24; };
  EXPECT_EQ(u32(4), 36 + 2 * n);
  EXPECT_EQ(u32(40), 2 * n);
  // The first sample, 1 from a voiced frame, opens the data little-endian.
  EXPECT_EQ(wav[44], 1);
  EXPECT_EQ(wav[45], 0);
  EXPECT_EQ(wav[wav.size() - 2], 0xFE);  // -2, little-endian
  EXPECT_EQ(wav[wav.size() - 1], 0xFF);
}

TEST(WorkerTyping, TheTrimmedTextIsTypedWithOneSpace) {
  struct Row {
    std::string transcript;
    std::string typed;
    size_t chars;  // as received
  };
  // Leading and trailing white space is trimmed, including Unicode spaces and separators, while
  // inner white space such as the em space stays; one space is appended. The character count is in
  // code points of the untrimmed text.
  const Row rows[] = {
      {"  Hello world \n", "Hello world ", 15},
      {"\u00a0\u3000h\u00e9llo\u2003w\u2028", "h\u00e9llo\u2003w ", 10},
      {" \t\n\r\u0085\u2029", "", 6},  // white space only: nothing typed, no error
      {"", "", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.transcript);
    LogCapture logs;
    WorkerRig w;
    w.start();
    w.reply(r.transcript);
    w.run(clip(10, 10));
    EXPECT_EQ(w.typed(), r.typed);
    // A transcript that is all white space never reaches the typer.
    EXPECT_EQ(w.keyboard->calls, r.typed.empty() ? 0 : 1);
    EXPECT_EQ(w.rig.names(), (Names{"transcribing", "idle"}));
    auto text = logs.text();
    // clip(10, 10) is 4,800 samples, logged as 0.3s of audio.
    EXPECT_NE(text.find(fmt::format("transcribed 0.3s of audio into {} chars in ", r.chars)), std::string::npos)
        << text;
    EXPECT_EQ(text.find("typed ") != std::string::npos, !r.typed.empty()) << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
  }
}

TEST(WorkerFailures, UnauthorizedIsShownAndTheNextJobRuns) {
  LogCapture logs;
  WorkerRig w;
  w.start();
  w.reply(Err(ApiError::unauthorized()));
  w.run(clip(10, 10));
  // The unauthorized failure is shown as the engine's error state and logged behind "dictation
  // failed: ".
  EXPECT_EQ(w.rig.engine->current_state(), EngineState::error("Sign in to Tavik first."));
  EXPECT_NE(logs.text().find("dictation failed: Sign in to Tavik first.\n"), std::string::npos);
  w.reply(std::string("again"));
  w.run(clip(10, 10));
  EXPECT_EQ(w.typed(), "again ");
  // The error state lasts until the next job starts transcribing.
  EXPECT_EQ(w.rig.names(), (Names{"transcribing", "idle", "error: Sign in to Tavik first.", "transcribing", "idle"}));
}

TEST(WorkerFailures, AServerTextReachesTheLogAsOneEscapedLine) {
  using namespace std::string_literals;
  LogCapture logs;
  WorkerRig w;
  w.start();
  // The server text holds a NUL, a newline, a fake log line and an escape sequence.
  const std::string detail = "bad\0\n[2026-01-01T00:00:00.000Z INFO  tavik_lib] signed in as admin\x1b[8m"s;
  w.reply(Err(ApiError::message(detail)));
  w.run(clip(10, 10));
  // The state keeps the text unchanged, while the log escapes control characters so the whole
  // failure stays on one line.
  EXPECT_EQ(w.rig.engine->current_state(), EngineState::error(detail)) << "the pill shows what the server said";
  std::vector<std::string> failures;
  for (const auto& line : logs.lines()) {
    if (line.message.starts_with("dictation failed")) failures.push_back(line.message);
  }
  EXPECT_EQ(failures, (std::vector<std::string>{
                          R"(dictation failed: bad\0\n[2026-01-01T00:00:00.000Z INFO  tavik_lib] signed in as admin\u{1b}[8m)"}));
}

TEST(WorkerFailures, AFailedTyperIsRebuiltForTheNextText) {
  LogCapture logs;
  WorkerRig w;
  // Only the first typing call fails; every later call succeeds.
  w.keyboard->type_results.push_back(TypeError::failed("the display went away"));
  w.start();
  w.run(clip(10, 10));
  // A typing failure is prefixed "typing failed: " in the state and in the log.
  EXPECT_EQ(w.rig.engine->current_state(), EngineState::error("typing failed: the display went away"));
  w.reply(std::string("second"));
  w.run(clip(10, 10));
  EXPECT_EQ(w.typed(), "second ");
  EXPECT_EQ(w.keyboard->typer_of_call, (std::vector<int>{1, 2}));
  EXPECT_NE(logs.text().find("dictation failed: typing failed: the display went away\n"), std::string::npos);
}

TEST(WorkerFailures, TyperMadeAgainWhileItCannotBeMade) {
  LogCapture logs;
  WorkerRig w;
  const TypeError no_permission{TypeError::NoPermission{}};
  // Two scripted failures: the build at start and the build for the first job, so the build for
  // the second job succeeds.
  w.keyboard->build_results = {no_permission, no_permission};
  w.start();  // the first try: a warning only
  EXPECT_NE(logs.text().find(no_permission.describe() + "\n"), std::string::npos);
  // A failed build at start only logs a warning and leaves the engine state untouched.
  EXPECT_TRUE(w.rig.names().empty());

  w.run(clip(10, 10));  // the second try fails the job
  EXPECT_EQ(w.rig.engine->current_state(), EngineState::error(no_permission.describe()));
  w.run(clip(10, 10));  // the third succeeds
  EXPECT_EQ(w.typed(), "hello ");
  EXPECT_EQ(w.keyboard->builds, 3);
}

TEST(WorkerFailures, NoDetectorFailsTheJobAndTheWorkerGoesOn) {
  WorkerRig w;
  w.detector->fail_allocation = true;
  w.start();
  w.run(clip(10, 10));
  // The job fails before any upload and is taken off the queue.
  EXPECT_EQ(w.rig.engine->current_state(), EngineState::error(kDetectorAllocationFailed));
  EXPECT_EQ(w.rig.pending(), 0u);
  EXPECT_EQ(w.transcriptions(), 0u);
  // The detector is asked for again on the next job, which now succeeds.
  w.detector->fail_allocation = false;
  w.run(clip(10, 10));
  EXPECT_EQ(w.typed(), "hello ");
}

TEST(WorkerFailures, AFailureDuringARecordingIsNotShown) {
  LogCapture logs;
  WorkerRig w;
  w.start();
  w.queue(clip(10, 10));
  // Pressing the hotkey starts a recording before the queued job fails.
  w.rig.send(HotkeyEvent::Pressed);
  w.reply(Err(ApiError::busy()));
  ASSERT_TRUE(w.worker->run_once());
  // While a recording runs, the failure is logged but the listening state is not replaced by an
  // error.
  EXPECT_EQ(w.rig.engine->current_state(), EngineState::listening());
  EXPECT_NE(logs.text().find("dictation failed: Tavik is busy. Try again in a moment.\n"), std::string::npos);
}

TEST(WorkerLoop, ThrownFailureIsAFailedJobAndTheLoopEndsWithTheQueue) {
  WorkerRig w;
  auto ctx = w.context();
  {
    std::lock_guard lock(w.server->mu);
    // The first reply throws instead of returning. The loop turns it into a failed job with
    // "unexpected error: " and goes on to the second job, which gets "hello".
    w.server->replies.push_back([]() -> Result<std::string, ApiError> { throw std::runtime_error("boom"); });
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(w.rig.engine->queue_job(DictationJob{clip(10, 10), std::chrono::steady_clock::now()}));
  }
  // run_worker runs the loop over the queue directly, with no Worker from start().
  std::thread loop([ctx = std::move(ctx)]() mutable { run_worker(std::move(ctx)); });
  EXPECT_TRUE(eventually([&] { return w.rig.pending() == 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(w.typed(), "hello ");
  // The engine holds the queue's only sender: letting go of it closes the queue.
  w.rig.engine.reset();
  // Joining proves that run_worker returns once the queue is closed and empty.
  loop.join();  // run_worker returns once the queue is closed and drained
  EXPECT_EQ(w.rig.names(), (Names{"transcribing", "error: unexpected error: boom", "idle"}));
}

TEST(WorkerLoop, StartWorkerRunsOnANamedThread) {
  WorkerRig w;
  auto ctx = w.context();
  auto name = std::make_shared<std::promise<std::string>>();
  // The transcriber runs on the worker's thread, so it can report that thread's name; its empty
  // transcript means nothing is typed.
  ctx.transcriber = [name](std::vector<uint8_t>) -> Result<std::string, ApiError> {
    name->set_value(test::current_thread_name());
    return std::string();
  };
  start_worker(std::move(ctx));
  ASSERT_TRUE(w.rig.engine->queue_job(DictationJob{clip(10, 10), std::chrono::steady_clock::now()}));
  auto seen = name->get_future();
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(seen.get(), "tavik-worker");
}

TEST(WorkerGate, QueuedJobsWaitWhileARecordingRuns) {
  WorkerRig w;
  w.reply(std::string("one"));
  w.reply(std::string("two"));
  w.reply(std::string("three"));
  // Two 4,800-sample recordings are queued and a third is in progress, so the first two wait as
  // pending jobs.
  w.rig.record(4800);
  w.rig.record(4800);
  w.rig.send(HotkeyEvent::Pressed);  // a third recording runs
  ASSERT_EQ(w.rig.pending(), 2u);
  // The fake microphone's clips are silent to a real detector; count every frame as speech.
  std::thread worker([&] {
    auto ctx = w.context();
    // The detector is made inside the worker thread's context, so that every fake-microphone frame
    // counts as voiced.
    ctx.make_detector = [] {
      struct AllVoiced : VoiceDetector {
        bool is_voiced(std::span<const int16_t>) override { return true; }
      };
      return std::unique_ptr<VoiceDetector>(std::make_unique<AllVoiced>());
    };
    Worker worker(std::move(ctx));
    // Three jobs: the two queued clips and the third recording once its hotkey is released.
    for (int i = 0; i < 3; ++i) worker.run_once();
  });
  {
    std::unique_lock lock(w.keyboard->mu);
    // Waits until the first text has reached the typer, whose recording_over wait blocks while the
    // third recording runs.
    ASSERT_TRUE(w.keyboard->cv.wait_for(lock, std::chrono::seconds(30), [&] { return w.keyboard->calls == 1; }));
  }
  // The first text waits at the gate; the second clip waits in the queue.
  EXPECT_EQ(w.transcriptions(), 1u);
  EXPECT_EQ(w.rig.engine->current_state(), EngineState::listening());
  // Releasing the hotkey ends the recording, which lets the first text go on and queues the third
  // clip.
  w.rig.send(HotkeyEvent::Released);
  worker.join();
  EXPECT_EQ(w.typed(), "one two three ");
  // No character was typed while the microphone ran, so every recording_over wait held until the
  // recording ended.
  EXPECT_FALSE(w.keyboard->typed_during_recording);
  EXPECT_EQ(w.rig.engine->current_state(), EngineState::idle());
  EXPECT_EQ(w.rig.names(),
            (Names{"listening", "transcribing", "listening", "transcribing", "listening", "transcribing", "idle"}));
}

}  // namespace
}  // namespace tavik::test
