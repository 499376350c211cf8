#pragma once
// The audio input layer on PortAudio. Each default_input_device() starts a
// PortAudio session of its own, so a server or device that appeared since the
// last recording is seen; streams keep their session until they are closed.

#include <memory>

#include "platform/audio_input.h"

namespace tavik {

std::shared_ptr<AudioInput> make_portaudio_input();

}  // namespace tavik
