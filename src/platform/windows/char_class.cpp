#include "platform/char_class.h"

#include "platform/shared/unicode_table.h"

namespace tavik::platform {

// Windows has no general-category lookup for every code point: the shared
// tables, made from the data the Linux build reads, class them.
bool is_printable(char32_t c) { return unicode_table::is_printable(c); }
bool extends_grapheme(char32_t c) { return unicode_table::extends_grapheme(c); }

}  // namespace tavik::platform
