#pragma once
// The Unicode character classes that an escaped, shown text needs.

namespace tavik::platform {

// False for control, format, surrogate, private-use and unassigned code
// points and for separators other than the space.
bool is_printable(char32_t c);

// True for a character that joins the one before it into a single grapheme:
// the combining marks and the few other grapheme extenders.
bool extends_grapheme(char32_t c);

}  // namespace tavik::platform
