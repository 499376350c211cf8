#include "platform/windows/default_icon.h"

#include <cstring>
#include <vector>

#include "platform/windows/owners.h"

namespace tavik::platform {

HICON create_icon_from_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024 ||
      image.rgba.size() != size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof h;
  h.bV5Width = static_cast<LONG>(image.width);
  h.bV5Height = -static_cast<LONG>(image.height);  // rows from the top
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  BitmapOwned color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!color || !bits) return nullptr;
  // The DIB holds B, G, R, A per pixel; the alpha channel is not premultiplied for icons.
  auto* out = static_cast<uint8_t*>(bits);
  const uint8_t* in = image.rgba.data();
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
    out[i + 3] = in[i + 3];
  }
  // With an alpha channel the mask is ignored, but an icon needs one.
  std::vector<uint8_t> zeros(((image.width + 15) / 16) * 2 * image.height, 0);
  BitmapOwned mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, zeros.data()));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color.get();
  info.hbmMask = mask.get();
  return CreateIconIndirect(&info);  // copies both bitmaps
}

}  // namespace tavik::platform
