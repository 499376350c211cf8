#pragma once
// The windows' default icon: the program icon that the executable carries.

#include <cstdint>
#include <optional>
#include <span>

#include "core/rgba_image.h"

namespace tavik {

// On failure each logs the one warning "failed to load the default window
// icon from the application icon resource: {}" and gives nothing.
#if defined(_WIN32)
// Icon resource 32512 of the executable at the system's icon size, read
// with LoadImageW, GetIconInfo and GetDIBits (default_window_icon_windows.cpp).
std::optional<RgbaImage> load_default_window_icon();
#else
// The embedded PNG (generated from icons/32x32.png).
std::span<const uint8_t> window_icon_png();

// Decodes the PNG.
std::optional<RgbaImage> load_default_window_icon(std::span<const uint8_t> png = window_icon_png());
#endif

}  // namespace tavik
