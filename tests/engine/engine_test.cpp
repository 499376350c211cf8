/*
 * Drives the engine through EngineRig: hotkey events go in through on_hotkey_event, the fake
 * microphone counts starts and stops and fills each clip with its start count, every status told
 * to the listener lands in the StateLog, and queued clips come out of the job receiver. Unless a
 * test asks for real timers, the engine's max-length timers are only collected, so a test runs one
 * itself with run_max_length_timer after zeroing its duration. The typing gate, the pending-job
 * count and the captured log lines are checked after each step, and timer races are forced from a
 * second thread started inside a log sink.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/json_writer.h"
#include "engine/engine_state_json.h"
#include "engine_fakes.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/thread_names.h"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// Does not wait for a job; the checks below expect the job to be queued by the time send returns.
std::optional<DictationJob> take_job(EngineRig& rig) { return rig.jobs.try_recv(); }

TEST(EngineClip, LengthDecidesBetweenJobAndIgnoredLine) {
  struct Row {
    size_t samples;
    bool queued;
    const char* line;  // info line for an ignored clip
  };
  // 4800 samples is the shortest clip that is queued. At 16000 samples per second, 4799 samples
  // last 0.2999375 s, which the log rounds to 0.30s, so the cut is made on the sample count and
  // not on the printed seconds.
  const Row rows[] = {
      {4800, true, nullptr},
      {4801, true, nullptr},
      {4799, false, "0.30s is too short; ignored"},  // 0.2999375 s
      {0, false, "0.00s is too short; ignored"},     // released right after the press
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.samples);
    LogCapture logs;
    EngineRig rig;
    // released_at must fall between this moment and the check right after the release.
    auto before = std::chrono::steady_clock::now();
    rig.record(r.samples);
    // The release reopens the typing gate whether or not the clip is queued.
    EXPECT_TRUE(rig.engine->typing_gate.is_open());
    auto job = take_job(rig);
    if (r.queued) {
      ASSERT_TRUE(job);
      EXPECT_EQ(job->samples.size(), r.samples);
      EXPECT_GE(job->released_at, before);
      EXPECT_LE(job->released_at, std::chrono::steady_clock::now());
      EXPECT_EQ(rig.names(), (Names{"listening", "transcribing"}));
      EXPECT_EQ(rig.pending(), 1u);
      EXPECT_EQ(logs.text().find("too short"), std::string::npos);
    } else {
      EXPECT_FALSE(job);
      EXPECT_EQ(rig.names(), (Names{"listening", "idle"}));
      EXPECT_EQ(rig.pending(), 0u);
      // The trailing newline makes sure the line ends right after this text.
      EXPECT_NE(logs.text().find(std::string(r.line) + "\n"), std::string::npos) << logs.text();
    }
  }
}

// A press starts recording 1 with a timer for the default 300 s limit that holds the engine only
// weakly, and logs exactly one line under the engine's target.
TEST(EngineClip, PressLogsTheOpeningTimeAndStartsATimerForThisRecording) {
  LogCapture logs;
  EngineRig rig;
  rig.send(HotkeyEvent::Pressed);
  // The gate stays shut while the capture runs.
  EXPECT_FALSE(rig.engine->typing_gate.is_open());
  EXPECT_EQ(rig.names(), (Names{"listening"}));
  auto timers = rig.timers->all();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].recording_id, 1u);
  EXPECT_EQ(timers[0].duration, std::chrono::seconds(300));
  EXPECT_EQ(timers[0].engine.lock(), rig.engine);
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].target, "tavik_lib::engine");
  EXPECT_TRUE(lines[0].message.starts_with("listening (microphone opened in ")) << lines[0].message;
  EXPECT_TRUE(lines[0].message.ends_with(" ms)"));

  // A second press while the capture runs is ignored.
  rig.send(HotkeyEvent::Pressed);
  EXPECT_EQ(rig.mic->starts, 1);
  EXPECT_EQ(rig.timers->all().size(), 1u);
  EXPECT_EQ(rig.names(), (Names{"listening"}));
}

// Without a running capture, neither a release nor an interruption calls stop, tells a status or
// logs anything.
TEST(EngineClip, ReleaseWithoutCaptureChangesNothing) {
  LogCapture logs;
  EngineRig rig;
  rig.send(HotkeyEvent::Released);
  rig.send(HotkeyEvent::Interrupted);
  EXPECT_TRUE(rig.names().empty());
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(rig.mic->stops, 0);
}

TEST(EngineStatus, TwoRecordingsInFlightReachIdleOnlyAfterBothJobs) {
  EngineRig rig;
  rig.record(4800);
  rig.send(HotkeyEvent::Pressed);
  EXPECT_EQ(rig.engine->current_state(), EngineState::listening());
  rig.send(HotkeyEvent::Released);
  EXPECT_EQ(rig.pending(), 2u);
  // One job is still pending after this, so the status stays transcribing; idle comes only when
  // the count reaches zero.
  rig.finish_job();
  EXPECT_EQ(rig.engine->current_state(), EngineState::transcribing());
  rig.finish_job();
  EXPECT_EQ(rig.names(), (Names{"listening", "transcribing", "listening", "transcribing", "idle"}));
}

TEST(EngineStatus, ErrorsAreHiddenWhileRecordingAndRepeatedOtherwise) {
  EngineRig rig;
  rig.send(HotkeyEvent::Pressed);
  // An error set while listening is neither told nor kept in the state; once idle, each set_error
  // is told even when its text repeats.
  rig.engine->set_error("Tavik is busy. Try again in a moment.");
  EXPECT_EQ(rig.engine->current_state(), EngineState::listening());
  rig.send(HotkeyEvent::Released);
  rig.finish_job();
  rig.engine->set_error("same");
  rig.engine->set_error("same");
  EXPECT_EQ(rig.engine->current_state(), EngineState::error("same"));
  // An error always counts as a change: the next refresh replaces it.
  rig.engine->refresh_status();
  EXPECT_EQ(rig.names(), (Names{"listening", "transcribing", "idle", "error: same", "error: same", "idle"}));
}

TEST(EngineMicrophone, FailedStartKeepsTheErrorUntilTheNextStart) {
  LogCapture logs;
  EngineRig rig;
  const std::string text = MicError::permission_denied().describe();
  rig.mic->fail_next_start = MicError::permission_denied();
  rig.send(HotkeyEvent::Pressed);
  EXPECT_EQ(rig.names(), (Names{"error: " + text}));
  // A failed start leaves no recording number (recording_id stays 0), no timer and an open gate,
  // logs the error once at Error level and keeps its text in microphone_error.
  EXPECT_EQ(rig.engine->microphone_error.get(), text);
  EXPECT_TRUE(rig.engine->typing_gate.is_open());
  EXPECT_EQ(rig.engine->recording_id(), 0u);
  EXPECT_TRUE(rig.timers->all().empty());
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Error);
  EXPECT_EQ(lines[0].message, text);
  // The release of that press finds no capture.
  rig.send(HotkeyEvent::Released);
  EXPECT_EQ(rig.names().size(), 1u);

  // The next press that starts the microphone clears the kept error.
  rig.send(HotkeyEvent::Pressed);
  EXPECT_EQ(rig.engine->microphone_error.get(), std::nullopt);
  EXPECT_EQ(rig.engine->current_state(), EngineState::listening());
}

TEST(EngineMicrophone, StopFailureEndsTheRecordingWithAnError) {
  for (auto event : {HotkeyEvent::Released, HotkeyEvent::Interrupted}) {
    SCOPED_TRACE(static_cast<int>(event));
    LogCapture logs;
    EngineRig rig;
    rig.send(HotkeyEvent::Pressed);
    rig.mic->fail_next_stop = MicError::other("the device went away");
    rig.send(event);
    // For both endings a failing stop tells idle first and then the error, queues nothing, and
    // writes no discard line even for an interruption.
    EXPECT_EQ(rig.names(), (Names{"listening", "idle", "error: microphone error: the device went away"}));
    EXPECT_TRUE(rig.engine->typing_gate.is_open());
    EXPECT_FALSE(take_job(rig));
    EXPECT_NE(logs.text().find("microphone error: the device went away\n"), std::string::npos);
    EXPECT_EQ(logs.text().find("discarded"), std::string::npos);
  }
}

TEST(EngineShortcut, InterruptedDiscardsTheRecording) {
  LogCapture logs;
  EngineRig rig;
  rig.record(4800);  // one job pending
  rig.send(HotkeyEvent::Pressed);
  // Only this recording is dropped; the status goes back to transcribing because the earlier job
  // is still pending.
  rig.send(HotkeyEvent::Interrupted);
  EXPECT_TRUE(rig.engine->typing_gate.is_open());
  EXPECT_NE(logs.text().find("hotkey used in a shortcut; recording discarded\n"), std::string::npos);
  ASSERT_TRUE(take_job(rig));  // the earlier one only
  EXPECT_FALSE(take_job(rig));
  EXPECT_EQ(rig.pending(), 1u);
  // The later release of the push-to-talk key does nothing.
  rig.send(HotkeyEvent::Released);
  EXPECT_FALSE(take_job(rig));
  EXPECT_EQ(rig.names(), (Names{"listening", "transcribing", "listening", "transcribing"}));
}

TEST(EngineTimer, MaximumLengthQueuesTheJobAndOpensTheGate) {
  LogCapture logs;
  EngineRig rig;
  rig.send(HotkeyEvent::Pressed);
  auto timer = rig.timers->all().at(0);
  // A zero duration lets run_max_length_timer act at once on this thread instead of sleeping out
  // the limit.
  timer.duration = {};
  // Ending by the timer queues the clip and reopens the gate as a release would.
  run_max_length_timer(timer);
  EXPECT_NE(logs.text().find("maximum length reached\n"), std::string::npos);
  EXPECT_TRUE(rig.engine->typing_gate.is_open());
  ASSERT_TRUE(take_job(rig));
  EXPECT_EQ(rig.names(), (Names{"listening", "transcribing"}));
  // Letting go of the key later does nothing.
  rig.send(HotkeyEvent::Released);
  EXPECT_FALSE(take_job(rig));
  EXPECT_EQ(rig.names().size(), 2u);
}

TEST(EngineTimer, LateTimerIsSilent) {
  struct Row {
    const char* name;
    bool new_recording;  // another press after the release
  };
  for (const Row& r : {Row{"ended", false}, Row{"replaced", true}}) {
    SCOPED_TRACE(r.name);
    EngineRig rig;
    rig.record(4800);
    // The timer belongs to recording 1, which the release already ended; in the replaced row
    // recording 2 is running when the timer fires and must stay running.
    if (r.new_recording) rig.send(HotkeyEvent::Pressed);
    auto before = rig.names();
    LogCapture logs;
    auto timer = rig.timers->all().at(0);
    timer.duration = {};
    run_max_length_timer(timer);
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_EQ(rig.names(), before);
    EXPECT_EQ(rig.mic->is_running(), r.new_recording);
    // The only job is the one the release queued.
    ASSERT_TRUE(take_job(rig));
    EXPECT_FALSE(take_job(rig));
  }
}

TEST(EngineTimer, GoneEngineEndsTheTimer) {
  MaxLengthTimer timer;
  {
    EngineRig rig;
    rig.send(HotkeyEvent::Pressed);
    timer = rig.timers->all().at(0);
  }
  // The rig held the last strong reference to the engine, so the timer runs against an expired
  // weak pointer.
  timer.duration = {};
  run_max_length_timer(timer);  // must not touch the engine
  EXPECT_TRUE(timer.engine.expired());
}

// A release and a new press that arrive just as the old timer decides to end
// its recording must not let it end the new one.
TEST(EngineTimer, TimerNeverEndsARecordingThatStartedAfterItsCheck) {
  EngineRig rig;
  rig.send(HotkeyEvent::Pressed);
  auto timer = rig.timers->all().at(0);
  timer.duration = {};

  std::thread user;
  std::promise<void> user_done;
  auto done = user_done.get_future();
  log::set_filter(log::Filter::parse("info"));
  // The timer logs this line before it stops the capture, so the release and the new press are
  // sent from another thread at exactly that point.
  log::set_sink([&](log::Level, std::string_view, std::string_view message) {
    if (message != "maximum length reached") return;
    user = std::thread([&] {
      rig.send(HotkeyEvent::Released);
      rig.send(HotkeyEvent::Pressed);
      user_done.set_value();
    });
    // Give the key events every chance to slip in before the timer stops the
    // capture; when the timer holds the recorder lock they wait instead.
    done.wait_for(300ms);
  });
  run_max_length_timer(timer);
  // The thread refers to rig and user_done on this frame, so it is joined before anything else;
  // the default sink and filter then come back for later tests.
  user.join();
  log::set_sink({});
  log::set_filter(log::Filter::parse(log::kDefaultFilter));

  auto job = take_job(rig);
  ASSERT_TRUE(job);
  // Clips carry their start count, so 1 shows the timer stopped the capture before the new press
  // started one; the release found no capture, and the new recording runs on with the gate shut.
  EXPECT_EQ(job->samples.at(0), 1);  // the first recording's clip
  EXPECT_FALSE(take_job(rig));
  EXPECT_TRUE(rig.mic->is_running());
  EXPECT_EQ(rig.mic->stops, 1);
  EXPECT_EQ(rig.engine->current_state(), EngineState::listening());
  EXPECT_FALSE(rig.engine->typing_gate.is_open());
}

TEST(EngineTimer, RealTimerThreadEndsAHeldRecording) {
  EngineLimits limits;
  // A 0.01 s limit lets the engine's own timer thread end the held recording; recv_for and
  // wait_for only bound the wait.
  limits.max_recording_seconds = 0.01f;
  EngineRig rig(limits, /*real_timers=*/true);
  rig.send(HotkeyEvent::Pressed);
  auto job = rig.jobs.recv_for(30s);
  ASSERT_TRUE(job);
  rig.states->wait_for(EngineState::transcribing());
  EXPECT_TRUE(rig.engine->typing_gate.is_open());
}

// Timer threads that sleep out the whole limit after their recording ended
// pile up with every dictation.
TEST(EngineTimer, ARecordingThatEndsEarlyLetsItsTimerThreadGo) {
  // Counts the live threads named tavik-timer.
  auto timers_running = [] { return test::thread_names().count("tavik-timer"); };
  struct Row {
    const char* how;
    std::function<void(EngineRig&)> end;
  };
  const Row rows[] = {
      {"released", [](EngineRig& r) { r.send(HotkeyEvent::Released); }},
      {"too short", [](EngineRig& r) {
         {
           std::lock_guard lock(r.mic->mu);
           r.mic->clip_samples = 10;
         }
         r.send(HotkeyEvent::Released);
       }},
      {"interrupted", [](EngineRig& r) { r.send(HotkeyEvent::Interrupted); }},
      {"failed stop", [](EngineRig& r) {
         {
           std::lock_guard lock(r.mic->mu);
           r.mic->fail_next_stop = MicError::other("device gone");
         }
         r.send(HotkeyEvent::Released);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.how);
    // With the default 300 s limit, a timer thread that slept out its limit would still be counted
    // after 20 s, and 30 rounds make such leftovers pile up.
    EngineRig rig(EngineLimits{}, /*real_timers=*/true);  // the whole 300 s
    for (int i = 0; i < 30; ++i) {
      rig.send(HotkeyEvent::Pressed);
      ASSERT_TRUE(rig.mic->is_running());
      r.end(rig);
      ASSERT_FALSE(rig.mic->is_running());
    }
    EXPECT_TRUE(test::eventually([&] { return timers_running() == 0; }, 20s)) << timers_running() << " still run";
  }
  // A recording still running keeps its timer.
  EngineRig rig(EngineLimits{}, /*real_timers=*/true);
  rig.send(HotkeyEvent::Pressed);
  EXPECT_TRUE(test::eventually([&] { return timers_running() == 1; }, 20s));
  rig.send(HotkeyEvent::Released);
  EXPECT_TRUE(test::eventually([&] { return timers_running() == 0; }, 20s));
}

TEST(EngineGate, WaiterContinuesOnlyAfterTheCaptureStops) {
  EngineRig rig;
  rig.send(HotkeyEvent::Pressed);
  std::atomic<bool> recording_seen_by_waiter{true};
  std::thread waiter([&] {
    // The waiter may only return once the capture is stopped, so it must see the microphone no
    // longer running.
    wait_for_hotkey_release(*rig.engine);
    recording_seen_by_waiter = rig.mic->is_running();
  });
  rig.send(HotkeyEvent::Released);
  waiter.join();
  EXPECT_FALSE(recording_seen_by_waiter);
}

TEST(EngineQueue, ClosedQueueDoesNotLeaveTheStatusTranscribing) {
  EngineRig rig;
  // Replacing the receiver drops the rig's only one, so the engine cannot queue the job; it then
  // counts nothing pending and goes back to idle.
  rig.jobs = Receiver<DictationJob>();
  rig.record(4800);
  EXPECT_EQ(rig.pending(), 0u);
  EXPECT_EQ(rig.names(), (Names{"listening", "idle"}));
}

TEST(EngineStateJson, WireForm) {
  const std::pair<EngineState, const char*> rows[] = {
      {EngineState::idle(), R"({"state":"idle"})"},
      {EngineState::listening(), R"({"state":"listening"})"},
      {EngineState::transcribing(), R"({"state":"transcribing"})"},
      {EngineState::error("say \"hi\"\n"), R"({"state":"error","message":"say \"hi\"\n"})"},
  };
  // An error's message keeps its quotes and newline escaped inside the JSON string; the other
  // states carry no message field.
  for (const auto& [state, json] : rows) EXPECT_EQ(to_json(engine_state_json(state)), json);
}

}  // namespace
}  // namespace tavik::test
