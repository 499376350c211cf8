// The dictation pipeline's platform parts on Linux: PortAudio for the
// microphone, XTest for typing and the masking key, XInput2 for the key.
#include "audio/capture/microphone_recorder.h"
#include "engine/keyboard_typer.h"
#include "lib/dictation_wiring.h"
#include "platform/linux/portaudio_input.h"
#include "platform/linux/x11_keyboard_source.h"
#include "platform/linux/xtest_key_sender.h"

namespace tavik {

DictationPlatform system_dictation_platform() {
  DictationPlatform p;
  p.make_recorder = [](LevelListener on_level) -> std::unique_ptr<Recorder> {
    return std::make_unique<MicrophoneRecorder>(make_portaudio_input(), std::move(on_level));
  };
  p.make_typer = [] { return make_typer(platform::open_xtest_key_sender); };
  p.open_keyboard = open_x11_keyboard_source;
  p.masking_key_sender = []() -> std::shared_ptr<KeySender> {
    auto sender = platform::open_xtest_key_sender();
    if (!sender) return nullptr;  // no masking key; push-to-talk works all the same
    return std::shared_ptr<KeySender>(std::move(sender).value());
  };
  return p;
}

}  // namespace tavik
