// The tables the Windows build classes characters with agree with GLib, the
// Linux build's source, on every code point: regenerate them
// (scripts/gen-unicode-table.sh) when GLib's Unicode version moves.

#include "platform/shared/unicode_table.h"

#include <gtest/gtest.h>

#include "platform/char_class.h"

namespace tavik::platform {
namespace {

TEST(UnicodeTable, ClassesEveryCodePointAsGlibDoes) {
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF && differences < 10; ++c) {
    if (unicode_table::is_printable(c) != is_printable(c)) {
      ADD_FAILURE() << "printable differs at U+" << std::hex << static_cast<uint32_t>(c);
      ++differences;
    }
    if (unicode_table::extends_grapheme(c) != extends_grapheme(c)) {
      ADD_FAILURE() << "grapheme extension differs at U+" << std::hex << static_cast<uint32_t>(c);
      ++differences;
    }
  }
}

TEST(UnicodeTable, RangesAreSortedAndDisjoint) {
  for (auto table : {unicode_table::unprintable, unicode_table::marks}) {
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_LE(table[i].first, table[i].last);
      if (i > 0) {
        EXPECT_LT(table[i - 1].last + 1, table[i].first) << "ranges touch at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tavik::platform
