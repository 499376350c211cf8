#include "platform/shared/unicode_table.h"

#include <algorithm>

namespace tavik::platform::unicode_table {

bool contains(std::span<const CodeRange> table, char32_t c) {
  auto it = std::upper_bound(table.begin(), table.end(), c, [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != table.begin() && c <= std::prev(it)->last;
}

bool is_printable(char32_t c) { return !contains(unprintable, c); }

bool extends_grapheme(char32_t c) {
  // Halfwidth katakana voicing marks and the emoji skin-tone modifiers
  // extend graphemes without being marks.
  return contains(marks, c) || c == 0xFF9E || c == 0xFF9F || (c >= 0x1F3FB && c <= 0x1F3FF);
}

}  // namespace tavik::platform::unicode_table
