#pragma once
// What the worker does to a recognised text before typing it.

#include <cstddef>
#include <string_view>

namespace tavik {

// Unicode scalar values in UTF-8 text.
size_t count_chars(std::string_view utf8);

// The text without leading and trailing characters of the Unicode
// White_Space property (tab, line feed, space, no-break space, ideographic
// space, ...).
std::string_view trim_white_space(std::string_view utf8);

}  // namespace tavik
