/*
 * Runs the dictation pipeline on one thread. run_once takes a job, locks the engine and runs
 * handle, then reports the job finished before it records any failure as the engine's error.
 * handle goes through the voice check, WAV encoding, transcription, trimming and typing, and
 * returns either a failure text or nothing. The typer is kept across jobs and made again lazily
 * after its construction or a typing call fails.
 */
#include "engine/worker.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "core/fatal.h"
#include "core/log.h"
#include "engine/named_thread.h"
#include "engine/transcript_text.h"
#include "engine/wav.h"

namespace tavik {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, truncated toward zero by duration_cast.
long long whole_ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string unexpected(const char* what) { return std::string("unexpected error: ") + what; }

}  // namespace

// A typer that cannot be made here is only logged; handle tries again on the first job that has
// text to type.
Worker::Worker(WorkerContext context) : ctx_(std::move(context)) {
  try {
    auto typer = ctx_.make_typer();
    if (typer) {
      typer_ = std::move(typer).value();
    } else {
      log::warn(kEngineLog, "{}", typer.error().describe());
    }
  } catch (const std::exception& e) {
    log::warn(kEngineLog, "{}", unexpected(e.what()));
  }
}

bool Worker::run_once() {
  auto job = ctx_.jobs.recv();
  if (!job) return false;
  // When the engine is gone, the job is dropped and the loop ends; while a job runs, this shared
  // reference keeps the engine alive.
  auto held = ctx_.engine.lock();
  if (!held) return false;
  Engine& engine = *held;
  std::optional<std::string> failure;
  try {
    failure = handle(engine, *job);
  } catch (const std::exception& e) {
    failure = unexpected(e.what());
  } catch (...) {
    failure = unexpected("unknown");
  }
  // Runs whatever the outcome, even when handle threw, and before set_error, so the pending count
  // drops once for each job received.
  engine.job_finished();
  if (failure) {
    log::warn(kEngineLog, "dictation failed: {}", *failure);
    engine.set_error(std::move(*failure));
  }
  return true;
}

std::optional<std::string> Worker::handle(Engine& engine, DictationJob& job) {
  const size_t n = job.samples.size();
  const float clip_seconds = static_cast<float>(n) / static_cast<float>(kClipSampleRate);

  auto voiced = voiced_seconds(ctx_.make_detector, job.samples);
  if (!voiced) return std::move(voiced).error();
  // Too little speech counts as a skip, not a failure, so no error status is set.
  if (*voiced < engine.min_voiced_seconds) {
    log::info(kEngineLog, "no speech in {:.1f}s clip ({:.2f}s voiced); skipped", clip_seconds, *voiced);
    return std::nullopt;
  }

  auto started = Clock::now();
  auto wav = encode_wav(job.samples);
  // Swapping with an empty vector frees the samples' memory before the transcription call.
  std::vector<int16_t>().swap(job.samples);  // the WAV holds them now
  auto text = ctx_.transcriber(std::move(wav));
  if (!text) return text.error().describe();
  log::info(kEngineLog, "transcribed {:.1f}s of audio into {} chars in {} ms", clip_seconds, count_chars(*text),
            whole_ms_since(started));

  std::string_view trimmed = trim_white_space(*text);
  // A transcript made only of white space types nothing and counts as done.
  if (trimmed.empty()) return std::nullopt;

  if (!typer_) {
    auto typer = ctx_.make_typer();
    if (!typer) return typer.error().describe();
    typer_ = std::move(typer).value();
  }
  std::string to_type(trimmed);
  // A trailing space keeps this text apart from whatever is typed next.
  to_type += ' ';
  // Fills both TypingWaits callbacks from the engine. The lambdas capture the engine by reference,
  // and that reference stays valid because run_once holds the engine for the whole call.
  auto typed = typer_->type_text(to_type, TypingWaits{[&engine] { wait_for_hotkey_release(engine); },
                                                     [&engine] { return wait_while_hotkey_held(engine); }});
  if (!typed) {
    typer_.reset();  // the next job with text makes a new one
    return typed.error().describe();
  }
  // Measured from the key release recorded in the job, so the figure covers queueing, the voice
  // check, transcription and typing.
  log::info(kEngineLog, "typed {} ms after release", whole_ms_since(job.released_at));
  return std::nullopt;
}

void run_worker(WorkerContext context) {
  Worker worker(std::move(context));
  // Exceptions that escape run_once after a job was counted are logged and the loop goes on; only
  // a false return ends the thread.
  for (;;) {
    try {
      if (!worker.run_once()) return;
    } catch (const std::exception& e) {
      // Only the status listener can get here; the job was already counted.
      log::error(kEngineLog, "{}", unexpected(e.what()));
    } catch (...) {
      log::error(kEngineLog, "{}", unexpected("unknown"));
    }
  }
}

void start_worker(WorkerContext context) {
  // The context sits in a shared_ptr, so the lambda captures only a pointer; run_worker then moves
  // the context out of it.
  auto shared = std::make_shared<WorkerContext>(std::move(context));
  auto started = spawn_named_thread("tavik-worker", [shared] { run_worker(std::move(*shared)); });
  if (!started) stop_program(fmt::format("start worker thread: {}", started.error()));
}

}  // namespace tavik
