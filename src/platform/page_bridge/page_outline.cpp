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

namespace {

// The pixel index ceil(edge - 0.5), kept within [0, limit]: an edge far
// outside the window (or beyond int) stands at the window's border.
int pixel_edge(double edge, int limit) {
  if (std::isnan(edge)) return 0;  // the sum of two infinite sizes of opposite sign
  return static_cast<int>(std::clamp(std::ceil(edge - 0.5), 0.0, static_cast<double>(std::max(limit, 0))));
}

}  // namespace

std::vector<PixelSpan> outline_pixels(const PageOutline& o, int width, int height) {
  std::vector<PixelSpan> rows;
  const double r = o.radius;
  const int top = pixel_edge(o.y, height);
  const int bottom = pixel_edge(o.y + o.height, height);  // first row below
  for (int y = top; y < bottom; ++y) {
    const double cy = y + 0.5;
    // How far the row's ends stand in from the rectangle's sides at the corners.
    double inset = 0;
    const double above = o.y + r - cy, below = cy - (o.y + o.height - r);
    const double dy = std::max(above, below);
    // r * r - dy * dy as a product of roots: the squares of sizes near the
    // largest doubles would be infinite.
    if (dy >= r) {
      inset = r;
    } else if (dy > 0) {
      inset = r - std::sqrt(r - dy) * std::sqrt(r + dy);
    }
    // Columns whose centres lie within [left, right).
    const int first = pixel_edge(o.x + inset, width);
    const int end = pixel_edge(o.x + o.width - inset, width);
    if (end > first) rows.push_back({y, first, end});
  }
  return rows;
}

PixelSpan outline_middle(const PageOutline& o, int width, int height) {
  // The pixel that holds the point, kept within the window.
  auto at = [](double v, int limit) {
    return static_cast<int>(std::clamp(std::floor(v), 0.0, static_cast<double>(std::max(limit - 1, 0))));
  };
  const int x = at(o.x + o.width / 2, width);
  return {at(o.y + o.height / 2, height), x, x + 1};
}

}  // namespace tavik::platform
