#pragma once
// The audio input layer on PortAudio. One PortAudio session serves the
// recordings; it is set up again (devices and servers looked up afresh) when
// it finds no default input device, or after a stream failed to open or
// stopped by itself. Streams keep their session until they are closed.

#include <memory>

#include "platform/audio_input.h"

namespace tavik {

std::shared_ptr<AudioInput> make_portaudio_input();

}  // namespace tavik
