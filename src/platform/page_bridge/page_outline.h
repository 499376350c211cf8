#pragma once
// What a page over a transparent window draws opaque, as the page reports it
// through the bridge's reportOutline: one rounded rectangle in the window's
// logical pixels, or nothing at all. A window without a compositor beneath
// it takes that shape; any window shows only once its page has said what it
// drew. The message is the JSON text {"x", "y", "width", "height", "radius"}
// or null. Plain logic, any thread.

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavik::platform {

struct PageOutline {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;  // of every corner; no more than half the shorter side
  bool operator==(const PageOutline&) const = default;
};

// Nothing when the page draws nothing; an error for anything else than an
// outline of finite, non-negative sizes or null.
Result<std::optional<PageOutline>, std::string> decode_outline_message(std::string_view text);

// One row of pixels of a shape: the columns [left, right) of row y.
struct PixelSpan {
  int y = 0;
  int left = 0;
  int right = 0;
  bool operator==(const PixelSpan&) const = default;
};

// The pixels of a window width x height pixels large whose centres lie inside
// the outline, row by row from the top; rows that hold none are left out.
// Whatever size the page reports, the work and the result are bounded by the
// window's.
std::vector<PixelSpan> outline_pixels(const PageOutline& outline, int width, int height);

// The window's pixel nearest to the middle of the outline.
PixelSpan outline_middle(const PageOutline& outline, int width, int height);

}  // namespace tavik::platform
