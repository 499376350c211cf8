#pragma once
#include <cstddef>
#include <string_view>

namespace tavik {

// The length of the well-formed UTF-8 sequence that starts at s[i], or 0 when
// none does (overlong forms, surrogates, above U+10FFFF, cut short).
size_t utf8_sequence_length(std::string_view s, size_t i);

// The code point of the sequence at s[i] and its length; for a byte that
// starts no well-formed sequence, U+FFFD with length 1.
char32_t decode_utf8(std::string_view s, size_t i, size_t* length);

// The control characters: C0 (below U+0020), DEL and C1 (U+0080 to U+009F).
constexpr bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

}  // namespace tavik
