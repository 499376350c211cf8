#pragma once
// Decoding a PNG file held in memory into RGBA pixels.

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"
#include "core/rgba_image.h"

namespace tavik::platform {

// Any thread. The error is the decoder's text.
Result<RgbaImage, std::string> decode_png(std::span<const uint8_t> png);

}  // namespace tavik::platform
