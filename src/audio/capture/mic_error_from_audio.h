#pragma once
#include "core/mic_error.h"
#include "platform/audio_input.h"

namespace tavik {

// A failure of the audio layer as the microphone reports it: refused access
// becomes PermissionDenied, everything else Other with the failure's text.
MicError mic_error_from_audio(const AudioError& error);

}  // namespace tavik
