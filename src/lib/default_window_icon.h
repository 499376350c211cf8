#pragma once
// The windows' default icon: the program icon embedded as a 32x32 PNG.

#include <cstdint>
#include <optional>
#include <span>

#include "core/rgba_image.h"

namespace tavik {

// The embedded PNG (generated from icons/32x32.png).
std::span<const uint8_t> window_icon_png();

// Decodes the PNG; when that fails, logs the one warning
// "failed to load the default window icon from the application icon
// resource: {}" and gives nothing.
std::optional<RgbaImage> load_default_window_icon(std::span<const uint8_t> png = window_icon_png());

}  // namespace tavik
