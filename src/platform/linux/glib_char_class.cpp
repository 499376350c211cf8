/*
 * Classifies code points by GLib's Unicode general category: whether one shows as visible text,
 * and whether one attaches to the character before it.
 */
#include <glib.h>

#include "platform/char_class.h"

namespace tavik::platform {

bool is_printable(char32_t c) {
  // The plain space prints, though other space separators, such as the no-break space, are refused
  // below.
  if (c == U' ') return true;
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

bool extends_grapheme(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_NON_SPACING_MARK:
    // Spacing combining marks are not listed, so they fall to the default case.
    case G_UNICODE_ENCLOSING_MARK: return true;
    default:
      // Halfwidth katakana voicing marks and the emoji skin-tone modifiers
      // extend graphemes without being marks.
      return c == 0xFF9E || c == 0xFF9F || (c >= 0x1F3FB && c <= 0x1F3FF);
  }
}

}  // namespace tavik::platform
