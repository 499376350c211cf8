#include "platform/page_bridge/page_outline.h"

#include <algorithm>
#include <cmath>

#include "core/json_reader.h"

namespace tavik::platform {

Result<std::optional<PageOutline>, std::string> decode_outline_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return Err(std::string("the outline is no JSON"));
  const JsonValue& v = *parsed;
  if (v.is_null()) return std::optional<PageOutline>();
  if (!v.is_object()) return Err(std::string("the outline is neither an object nor null"));
  PageOutline out;
  for (auto [key, field] : {std::pair{"x", &out.x}, std::pair{"y", &out.y}, std::pair{"width", &out.width},
                            std::pair{"height", &out.height}, std::pair{"radius", &out.radius}}) {
    const JsonValue* member = v.find(key);
    if (!member || !member->is_number()) return Err(std::string("the outline has no number ") + key);
    *field = member->as_double();
    if (!std::isfinite(*field)) return Err(std::string("the outline's ") + key + " is not finite");
  }
  if (out.width < 0 || out.height < 0 || out.radius < 0) {
    return Err(std::string("the outline has a negative size"));
  }
  // As CSS draws radii that do not fit: scaled down until they meet.
  out.radius = std::min(out.radius, std::min(out.width, out.height) / 2);
  return std::optional<PageOutline>(out);
}

std::vector<PixelSpan> outline_pixels(const PageOutline& o) {
  std::vector<PixelSpan> rows;
  const double r = o.radius;
  const int top = static_cast<int>(std::ceil(o.y - 0.5));
  const int bottom = static_cast<int>(std::ceil(o.y + o.height - 0.5));  // first row below
  for (int y = top; y < bottom; ++y) {
    const double cy = y + 0.5;
    // How far the row's ends stand in from the rectangle's sides at the corners.
    double inset = 0;
    const double above = o.y + r - cy, below = cy - (o.y + o.height - r);
    const double dy = std::max(above, below);
    if (dy > 0) inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
    const double left = o.x + inset, right = o.x + o.width - inset;
    // Columns whose centres lie within [left, right).
    const int first = static_cast<int>(std::ceil(left - 0.5));
    const int end = static_cast<int>(std::ceil(right - 0.5));
    if (end > first) rows.push_back({y, first, end});
  }
  return rows;
}

}  // namespace tavik::platform
