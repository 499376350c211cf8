#include "audio/capture/mic_error_from_audio.h"

namespace tavik {

MicError mic_error_from_audio(const AudioError& error) {
  std::string text = error.describe();
  if (error.kind == AudioError::Kind::PermissionDenied) return MicError::permission_denied();
  // How Windows shows E_ACCESSDENIED (0x80070005 as a signed 32-bit number).
  if (text.find("(os error -2147024891)") != std::string::npos) return MicError::permission_denied();
  return MicError::other(std::move(text));
}

}  // namespace tavik
