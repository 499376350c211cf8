// The dictation pipeline's platform parts: the system's audio input for the
// microphone, its key sender for typing and the masking key, its keyboard
// source for the push-to-talk key.
#include "audio/capture/microphone_recorder.h"
#include "engine/keyboard_typer.h"
#include "lib/dictation_wiring.h"
#include "platform/system.h"

namespace tavik {

DictationPlatform system_dictation_platform() {
  DictationPlatform p;
  p.make_recorder = [](LevelListener on_level) -> std::unique_ptr<Recorder> {
    return std::make_unique<MicrophoneRecorder>(platform::create_audio_input(), std::move(on_level));
  };
  p.make_typer = [] { return make_typer(platform::create_key_sender); };
  p.open_keyboard = platform::create_keyboard_source;
  p.masking_key_sender = []() -> std::shared_ptr<KeySender> {
    auto sender = platform::create_key_sender();
    if (!sender) return nullptr;  // no masking key; push-to-talk works all the same
    return std::shared_ptr<KeySender>(std::move(sender).value());
  };
  return p;
}

}  // namespace tavik
