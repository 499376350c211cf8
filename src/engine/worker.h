#pragma once
// The dictation worker, "tavik-worker": one queued recording at a time, in
// queue order: voice check, WAV encoding, transcription, typing. After every
// job it lowers the engine's pending count; a failure becomes the Error
// status. No failure ends it.

#include <memory>
#include <optional>
#include <string>

#include "core/channel.h"
#include "engine/dictation_job.h"
#include "engine/engine.h"
#include "engine/listeners.h"
#include "engine/typer.h"
#include "engine/voice_check.h"

namespace tavik {

struct WorkerContext {
  Receiver<DictationJob> jobs;  // the only receiver of the engine's queue
  // Not owned: the engine holds the queue's sender, so the worker ends once
  // everybody else has let go of the engine.
  std::weak_ptr<Engine> engine;
  TyperFactory make_typer;
  Transcriber transcriber;
  VoiceDetectorFactory make_detector = make_fvad_detector;
};

class Worker {
 public:
  // Makes the typer; a failure is logged and the typer made again when needed.
  explicit Worker(WorkerContext context);

  // Waits for the next job and handles it; false once the queue is closed
  // and empty, or the engine is gone.
  bool run_once();

 private:
  // The failure text, or nothing when the job was done or skipped.
  std::optional<std::string> handle(Engine& engine, DictationJob& job);

  WorkerContext ctx_;
  std::unique_ptr<Typer> typer_;
};

// The body of "tavik-worker": returns only when the queue is closed and empty.
void run_worker(WorkerContext context);

// Starts "tavik-worker"; the program stops when the thread cannot be started.
void start_worker(WorkerContext context);

}  // namespace tavik
