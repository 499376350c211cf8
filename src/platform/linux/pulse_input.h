#pragma once
// The audio input layer straight on libpulse. One connection to the sound
// server is made as soon as the layer is made and kept between recordings,
// with the default source's format looked up ahead of the next press; a
// press then only opens a record stream, which the server holds open only
// while the recording runs. The connection is made afresh when it failed,
// when it finds no default source, or after a stream was slow to close.
//
// Threads: everything of libpulse runs on its main loop's thread,
// "tavik-audio", which also delivers the data callbacks and reports stream
// failures; the layer's functions may be called from any other thread.
// Destroying a stream cuts its callbacks off at once; the server's
// acknowledgement of the close is awaited off the caller's road.

#include <memory>

#include "platform/audio_input.h"

namespace tavik {

std::shared_ptr<AudioInput> create_pulse_input();

}  // namespace tavik
