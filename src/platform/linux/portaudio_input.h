#pragma once
// The audio input layer on PortAudio. Every PortAudio call runs on one
// thread, "tavik-audio", since the library may not be entered from two at
// once. PortAudio is set up there as soon as the layer is made, and the
// default device with its checked configurations is kept for the next
// recording; it is set up again (devices and servers looked up afresh) when
// it finds no default input device, or after a stream failed to open, stopped
// by itself or was slow to close. Destroying a stream cuts its callbacks off
// at once and leaves the stop and close to the owner thread.

#include <memory>

#include "platform/audio_input.h"

namespace tavik {

std::shared_ptr<AudioInput> make_portaudio_input();

}  // namespace tavik
