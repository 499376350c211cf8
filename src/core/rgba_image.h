#pragma once
// An image as bytes: 4 per pixel in the order red, green, blue, alpha, rows
// from the top, each row right after the previous one.

#include <cstdint>
#include <vector>

namespace tavik {

struct RgbaImage {
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace tavik
