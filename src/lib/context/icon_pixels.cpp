/*
 * Holds the platform-free work behind the window icon: a size fallback, an overflow-checked buffer
 * size, error values in HRESULT form, and the conversion of a blue-green-red-alpha bitmap to RGBA.
 */
#include "lib/context/icon_pixels.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace tavik {

IconSize icon_load_size(int metric_width, int metric_height) {
  return {metric_width > 0 ? metric_width : 32, metric_height > 0 ? metric_height : 32};
}

Result<size_t, IconError> icon_buffer_size(uint64_t width, uint64_t height) {
  constexpr uint64_t kMax = std::numeric_limits<size_t>::max();
  // Checks width*height before the *4 so neither product wraps; 32 x 32 gives 4096 bytes, and a
  // zero side gives 0.
  if (width != 0 && height > kMax / width) {
    return Err(
        IconError{kHresultInvalidArg, fmt::format("an icon of {} x {} pixels does not fit in memory", width, height)});
  }
  uint64_t pixels = width * height;
  if (pixels > kMax / 4) {
    return Err(
        IconError{kHresultInvalidArg, fmt::format("an icon of {} x {} pixels does not fit in memory", width, height)});
  }
  return static_cast<size_t>(pixels * 4);
}

IconError monochrome_icon_error() { return {kHresultNotSupported, "monochrome icons are not supported"}; }

IconError short_bitmap_read_error(uint32_t last_error, int copied, int asked) {
  if (last_error != 0) {
    // HRESULT_FROM_WIN32; the Windows back end puts the system's text in.
    return {0x80070000u | (last_error & 0xFFFFu), {}};
  }
  return {kHresultFail, fmt::format("GetDIBits copied {} of {} scan lines", copied, asked)};
}

Result<RgbaImage, IconError> icon_image_from_bitmaps(std::vector<uint8_t> colour, uint32_t width, uint32_t height,
                                                     const MaskReader& read_mask) {
  size_t pixels = colour.size() / 4;
  bool any_alpha = false;
  // Stops at the first nonzero alpha byte; one is enough to keep the bitmap's own alpha and never
  // call read_mask.
  for (size_t i = 0; i < pixels && !any_alpha; ++i) any_alpha = colour[i * 4 + 3] != 0;
  if (!any_alpha) {
    auto mask = read_mask();
    if (!mask) return Err(std::move(mask).error());
    size_t n = std::min(pixels, mask->size() / 4);
    for (size_t i = 0; i < n; ++i) colour[i * 4 + 3] = (*mask)[i * 4] == 0 ? 255 : 0;
  }
  // Swapping bytes 0 and 2 of each pixel turns BGRA into RGBA; green and alpha stay put.
  for (size_t i = 0; i < pixels; ++i) std::swap(colour[i * 4], colour[i * 4 + 2]);
  return RgbaImage{std::move(colour), width, height};
}

}  // namespace tavik
