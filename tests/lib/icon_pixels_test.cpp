// The pixel rules of loading the default window icon from an icon resource.

#include "lib/context/icon_pixels.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

// A non-positive metric falls back to 32 on that axis alone: (0, 0) gives 32 × 32, (-1, 24) gives
// 32 × 24 and (16, 0) gives 16 × 32.
TEST(IconPixels, SizeFromTheSystemMetrics) {
  struct Case {
    int cx, cy, width, height;
  };
  const Case cases[] = {{32, 32, 32, 32}, {48, 40, 48, 40}, {0, 0, 32, 32}, {-1, 24, 32, 24}, {16, 0, 16, 32}};
  for (const Case& c : cases) {
    IconSize s = icon_load_size(c.cx, c.cy);
    EXPECT_EQ(s.width, c.width) << c.cx;
    EXPECT_EQ(s.height, c.height) << c.cy;
  }
}

TEST(IconPixels, BufferSizeAndReadFailures) {
  // Four bytes per pixel: 32 × 32 × 4 = 4096; a zero side gives 0 without error.
  EXPECT_EQ(*icon_buffer_size(32, 32), 4096u);
  EXPECT_EQ(*icon_buffer_size(0, 7), 0u);
  // Each product overflows 64 bits, for example 2^62 × 1 × 4 = 2^64 and 2^40 × 2^40 = 2^80, so
  // sizing fails with kHresultInvalidArg.
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1ull << 62, 1}, {1ull << 40, 1ull << 40}, {~0ull, 2}}) {
    auto size = icon_buffer_size(w, h);
    ASSERT_FALSE(size) << w << " x " << h;
    EXPECT_EQ(size.error().hresult, kHresultInvalidArg);
  }
  EXPECT_EQ(monochrome_icon_error().hresult, 0x80070032u);
  EXPECT_EQ(monochrome_icon_error().text, "monochrome icons are not supported");
  // With a first argument of 0 and 20 of 32 lines copied, the error is kHresultFail with both
  // counts in its text; a nonzero first argument instead yields its own code.
  IconError lines = short_bitmap_read_error(0, 20, 32);
  EXPECT_EQ(lines.hresult, kHresultFail);
  EXPECT_EQ(lines.text, "GetDIBits copied 20 of 32 scan lines");
  EXPECT_EQ(short_bitmap_read_error(8, 0, 32).hresult, 0x80070008u) << "the system's own error";
}

// Two pixels, blue-green-red-alpha.
std::vector<uint8_t> pixels(uint8_t alpha0, uint8_t alpha1) { return {1, 2, 3, alpha0, 11, 12, 13, alpha1}; }

// Colour arrives blue-green-red-alpha and leaves as RGBA, with the first and third bytes swapped.
// If any pixel has nonzero alpha, the alpha is kept and the mask is never read. If all are zero,
// the first byte of each 4-byte mask pixel decides: 0 gives 255, anything else gives 0, and a
// pixel past the mask's end gets 0.
TEST(IconPixels, AlphaComesFromTheMaskOnlyWhenTheColourHasNone) {
  struct Case {
    const char* name;
    std::vector<uint8_t> colour;
    std::vector<uint8_t> mask;  // empty: a mask that must not be read
    std::vector<uint8_t> rgba;
  };
  const Case cases[] = {
      {"own alpha kept", pixels(0, 128), {}, {3, 2, 1, 0, 13, 12, 11, 128}},
      {"opaque where the mask is 0", pixels(0, 0), {0, 9, 9, 9, 255, 0, 0, 0}, {3, 2, 1, 255, 13, 12, 11, 0}},
      {"a shorter mask covers what it holds", pixels(0, 0), {0, 0, 0, 0}, {3, 2, 1, 255, 13, 12, 11, 0}},
      {"a longer mask is cut", pixels(0, 0), {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 2, 1, 0, 13, 12, 11, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool mask_read = false;
    // The mask comes from a callback, so the test can tell whether it was read.
    auto image = icon_image_from_bitmaps(c.colour, 2, 1, [&]() -> Result<std::vector<uint8_t>, IconError> {
      mask_read = true;
      return c.mask;
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, c.rgba);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 1u);
    EXPECT_EQ(mask_read, !c.mask.empty());
  }
  // A failing mask read fails the whole image with the reader's own error.
  auto failed = icon_image_from_bitmaps(pixels(0, 0), 2, 1, []() -> Result<std::vector<uint8_t>, IconError> {
    return Err(IconError{kHresultFail, "no mask"});
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "no mask");
}

}  // namespace
}  // namespace tavik
