#pragma once
// The tray's 32x32 RGBA picture, drawn by scripts/make-icons.py and embedded at build time.

#include <cstdint>
#include <span>

namespace tavik {

inline constexpr uint32_t kTrayIconSize = 32;
std::span<const uint8_t> tray_icon_rgba();

}  // namespace tavik
