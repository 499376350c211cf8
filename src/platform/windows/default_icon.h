#pragma once
// A window icon from RGBA pixels.

#include <windows.h>

#include "core/rgba_image.h"

namespace tavik::platform {

// Nothing (null) when the image is empty or its size does not match its bytes.
HICON create_icon_from_rgba(const RgbaImage& image);

}  // namespace tavik::platform
