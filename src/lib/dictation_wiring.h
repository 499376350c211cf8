#pragma once
// Assembles the dictation pipeline: the engine with its collaborators, the
// worker thread, and the push-to-talk key machinery (the keyboard-hook and
// push-to-talk threads).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/engine.h"
#include "engine/hotkey_ids.h"
#include "engine/hotkey_listener.h"
#include "engine/listeners.h"
#include "engine/recorder.h"
#include "engine/typer.h"
#include "engine/voice_check.h"
#include "platform/key_sender.h"
#include "platform/keyboard_source.h"

namespace tavik {

// The operating system's side of the pipeline; tests give fakes.
struct DictationPlatform {
  std::function<std::unique_ptr<Recorder>(LevelListener on_level)> make_recorder;
  TyperFactory make_typer;
  KeyboardSourceOpener open_keyboard;
  // The sender of the masking key, for the push-to-talk thread; may give
  // nothing, and then the access check reports that typing cannot go out.
  std::function<std::shared_ptr<KeySender>()> masking_key_sender;
  std::chrono::milliseconds hook_start_wait{5000};
  EngineLimits limits{};  // tests shorten the maximum length
  VoiceDetectorFactory make_detector = make_fvad_detector;
};

// The platform parts of this system.
DictationPlatform system_dictation_platform();

struct DictationCallbacks {
  StateListener on_state;
  LevelListener on_level;
  Transcriber transcriber;
};

struct Dictation {
  std::shared_ptr<Engine> engine;
  std::optional<HotkeyListener> hotkey;
  bool can_type = false;  // the key sender could be opened
};

// Starts the threads "tavik-hook" and "tavik-hotkey" for the key id; waits at
// most hook_start_wait for the hook to report. The push-to-talk thread sends
// the masking key through `key_sender` (none: no masking).
Result<HotkeyListener, HotkeyError> start_hotkey_threads(std::string_view hotkey_id, HotkeyHandler handler,
                                                         const DictationPlatform& platform,
                                                         HotkeyHoldListener on_hold = {},
                                                         std::shared_ptr<KeySender> key_sender = nullptr);

// Builds the engine, starts "tavik-worker", then the key machinery. A key
// that cannot be set up is logged and the pipeline runs without it.
Dictation wire_dictation(DictationCallbacks callbacks, std::string_view hotkey_id, const DictationPlatform& platform);

}  // namespace tavik
