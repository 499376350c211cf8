/*
 * Copies text one character at a time, rewriting control characters as visible escapes so each
 * message stays on one log line.
 */
#include "core/log_text.h"

#include <fmt/format.h>

#include "core/utf8.h"

namespace tavik::log {

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      // When the sequence length is zero, only this byte is escaped, and scanning resumes at the
      // next byte.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    char32_t c = decode_utf8(text, i, &length);
    if (!is_control_character(c)) {
      out.append(text, i, length);
    } else if (c == 0) {
      out += "\\0";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    }
    i += length;
  }
  return out;
}

}  // namespace tavik::log
