#pragma once
// The multipart/form-data body (RFC 7578) of a transcription upload.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavik {

// Four pseudo-random 64-bit numbers as 16 lower-case hex digits each, joined
// by "-": 67 characters, new for every call.
std::string random_boundary();

// The "audio" part (file "speech.wav", type "audio/wav") with the WAV bytes,
// then a "language" part only when the code is not empty, then the closing
// delimiter.
std::string multipart_body(std::string_view boundary, std::span<const uint8_t> wav, std::string_view language);

}  // namespace tavik
