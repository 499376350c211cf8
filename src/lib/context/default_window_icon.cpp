/*
 * Decodes the embedded PNG into the window icon, logging one warning with the decoder's error and
 * returning nothing on failure.
 */
#include "lib/context/default_window_icon.h"

#include "core/log.h"
#include "lib/log_targets.h"
#include "platform/png_image.h"

namespace tavik {

std::optional<RgbaImage> load_default_window_icon(std::span<const uint8_t> png) {
  auto image = platform::decode_png(png);
  if (!image) {
    log::warn(kImageLog, "failed to load the default window icon from the application icon resource: {}",
              image.error());
    return std::nullopt;
  }
  return std::move(image).value();
}

}  // namespace tavik
