#pragma once
// The Unicode classes behind platform/char_class.h as sorted tables of code
// point ranges, for systems without a Unicode library of their own. Made
// from GLib's data (scripts/gen-unicode-table.sh), so both builds class
// every code point alike. Any thread.

#include <span>

namespace tavik::platform::unicode_table {

struct CodeRange {
  char32_t first;
  char32_t last;  // inclusive
};

// Sorted, disjoint.
extern const std::span<const CodeRange> unprintable;
extern const std::span<const CodeRange> marks;

bool contains(std::span<const CodeRange> table, char32_t c);

bool is_printable(char32_t c);
bool extends_grapheme(char32_t c);

}  // namespace tavik::platform::unicode_table
