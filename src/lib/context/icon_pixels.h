#pragma once
// The pixel work of loading the default window icon from the executable's
// icon resource, apart from the system calls that read the bitmaps, so that
// the Windows back end only has to fetch the pixels and can rely on tested
// rules here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/rgba_image.h"

namespace tavik {

// A failed step, as the system reports it: an HRESULT and its text.
struct IconError {
  uint32_t hresult = 0;
  std::string text;
};

inline constexpr uint32_t kHresultFail = 0x80004005;          // E_FAIL
inline constexpr uint32_t kHresultInvalidArg = 0x80070057;    // E_INVALIDARG
inline constexpr uint32_t kHresultNotSupported = 0x80070032;  // ERROR_NOT_SUPPORTED as an HRESULT

struct IconSize {
  int width;
  int height;
};

// The system's icon metrics; a metric of 0 or less becomes 32.
IconSize icon_load_size(int metric_width, int metric_height);

// width * height * 4, or an E_INVALIDARG failure when that does not fit.
Result<size_t, IconError> icon_buffer_size(uint64_t width, uint64_t height);

// An icon without a colour bitmap.
IconError monochrome_icon_error();

// A bitmap read that copied fewer scan lines than asked: the system's error
// when it reported one (last_error != 0, a Win32 code), else E_FAIL with
// "GetDIBits copied {} of {} scan lines".
IconError short_bitmap_read_error(uint32_t last_error, int copied, int asked);

using MaskReader = std::function<Result<std::vector<uint8_t>, IconError>()>;

// Turns the colour bitmap's blue-green-red-alpha pixels into an RgbaImage.
// When every alpha byte is 0 the alpha comes from the mask (read only then):
// 255 where the mask pixel's first byte is 0, else 0, for as many pixels as
// both hold.
Result<RgbaImage, IconError> icon_image_from_bitmaps(std::vector<uint8_t> colour_bgra, uint32_t width, uint32_t height,
                                                     const MaskReader& read_mask);

}  // namespace tavik
