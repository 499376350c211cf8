#include "engine/transcript_text.h"

#include <cstdint>

#include "core/utf8.h"

namespace tavik {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The White_Space property of the Unicode Character Database (PropList.txt).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the sequence s; U+FFFD when it is not one well-formed character.
char32_t decode(std::string_view s) {
  size_t length;
  char32_t c = decode_utf8(s, 0, &length);
  return length == s.size() ? c : 0xFFFD;
}

// Length of the character that starts at s[at].
size_t char_length_at(std::string_view s, size_t at) {
  size_t end = at + 1;
  while (end < s.size() && end - at < 4 && is_continuation(static_cast<unsigned char>(s[end]))) ++end;
  return end - at;
}

// Start of the character that ends at s[end - 1].
size_t char_start_before(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
  return start;
}

}  // namespace

size_t count_chars(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += !is_continuation(static_cast<unsigned char>(c));
  return n;
}

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = char_length_at(s, begin);
    if (!is_white_space(decode(s.substr(begin, len)))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = char_start_before(s, end);
    if (start < begin || !is_white_space(decode(s.substr(start, end - start)))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tavik
