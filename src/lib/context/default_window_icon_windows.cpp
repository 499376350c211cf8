// The default window icon on Windows: the executable's own icon resource
// 32512 at the system's icon size. The system calls fetch the bitmaps; the
// pixel rules (alpha from the mask, byte order) are icon_pixels.h's.
#include <windows.h>

#include <fmt/format.h>

#include "core/log.h"
#include "lib/context/default_window_icon.h"
#include "lib/context/icon_pixels.h"
#include "lib/log_targets.h"
#include "platform/windows/owners.h"
#include "platform/windows/wide.h"

namespace tavik {

namespace {

constexpr int kProgramIconId = 32512;

// The failure of a call that set the thread's error, as an HRESULT of the
// Win32 facility with the system's text.
IconError last_error() {
  DWORD code = ::GetLastError();
  if (code == ERROR_SUCCESS) code = ERROR_GEN_FAILURE;
  return {0x80070000u | (code & 0xFFFFu), platform::windows_error_text(code)};
}

Result<std::vector<uint8_t>, IconError> read_bitmap_pixels(HBITMAP bitmap, int width, int height) {
  auto size = icon_buffer_size(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  if (!size) return Err(std::move(size).error());
  std::vector<uint8_t> pixels(*size, 0);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40 bytes
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  platform::DcOwned dc(::CreateCompatibleDC(nullptr));
  if (!dc) return Err(last_error());
  ::SetLastError(ERROR_SUCCESS);
  int copied = ::GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  if (copied < height) {
    IconError error = short_bitmap_read_error(::GetLastError(), copied, height);
    if (error.text.empty()) error.text = platform::windows_error_text(error.hresult & 0xFFFFu);
    return Err(std::move(error));
  }
  return pixels;
}

Result<RgbaImage, IconError> read_program_icon() {
  IconSize size = icon_load_size(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
  HMODULE module = ::GetModuleHandleW(nullptr);
  if (!module) return Err(last_error());
  HANDLE loaded = ::LoadImageW(module, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON, size.width, size.height,
                               LR_DEFAULTCOLOR);
  if (!loaded || loaded == INVALID_HANDLE_VALUE) return Err(last_error());
  platform::IconOwned icon(static_cast<HICON>(loaded));
  ICONINFO info{};
  if (!::GetIconInfo(icon.get(), &info)) return Err(last_error());
  platform::BitmapOwned colour(info.hbmColor);
  platform::BitmapOwned mask(info.hbmMask);
  if (!colour) return Err(monochrome_icon_error());
  auto pixels = read_bitmap_pixels(colour.get(), size.width, size.height);
  if (!pixels) return Err(std::move(pixels).error());
  return icon_image_from_bitmaps(std::move(*pixels), static_cast<uint32_t>(size.width),
                                 static_cast<uint32_t>(size.height),
                                 [&] { return read_bitmap_pixels(mask.get(), size.width, size.height); });
}

}  // namespace

std::optional<RgbaImage> load_default_window_icon() {
  auto image = read_program_icon();
  if (!image) {
    log::warn(kImageLog, "failed to load the default window icon from the application icon resource: {}",
              image.error().text);
    return std::nullopt;
  }
  return std::move(image).value();
}

}  // namespace tavik
