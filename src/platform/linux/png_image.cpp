/*
 * Decodes PNG bytes with a GdkPixbuf loader and copies the pixels into tightly packed 8-bit RGBA.
 */
#include "platform/png_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "platform/linux/owners.h"

namespace tavik::platform {

Result<RgbaImage, std::string> decode_png(std::span<const uint8_t> png) {
  GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return Err(std::string("the PNG decoder is not available"));
  GError* raw_error = nullptr;
  // Empty input is never written and counts as a failed write.
  bool written = !png.empty() && gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw_error);
  // Closed in every case: a loader dropped open keeps the decoder's buffers.
  bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
  GErrorOwned error(raw_error);
  if (!written || !closed) return Err(std::string(error ? error->message : "the PNG data is damaged"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return Err(std::string("the PNG data holds no image"));
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return Err(std::string("the PNG image is not 8-bit RGB"));
  }
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows may carry padding, so each row starts at y times the rowstride, not at y times width
  // times channels.
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  RgbaImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.rgba.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* p = row + x * channels;
      // A pixel without alpha is given 255, so a 2×1 RGB image becomes 8 bytes.
      image.rgba.insert(image.rgba.end(), {p[0], p[1], p[2], alpha ? p[3] : guchar{255}});
    }
  }
  return image;
}

}  // namespace tavik::platform
