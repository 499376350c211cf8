/*
 * Parses JSON text into a JsonValue tree by recursive descent over a byte cursor, stopping at the
 * first fault with a message and a line and column. parse_json builds one Parser per call, and
 * document reads one value and then allows only whitespace after it. value dispatches on the first
 * character to the readers for words, strings, arrays, objects and numbers, and those readers call
 * back into value for nested items. A reader that fails records its fault in err_ and returns
 * false, so the failure unwinds unchanged through every caller. Most faults consume the offending
 * character first, so the report names its column.
 */
#include "core/json_reader.h"

#include <fmt/format.h>

#include "core/utf8.h"

namespace tavik {

std::string JsonError::describe() const {
  return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

namespace {

class Parser {
 public:
  // The text is only viewed, so it must outlive the parse; the returned values own copies of their
  // strings and lexemes.
  Parser(std::string_view text, int max_depth) : s_(text), depth_left_(max_depth) {}

  Result<JsonValue, JsonError> document() {
    skip_ws();
    // value() reads s_[i_] without a bounds check, so each caller rules out the end of input
    // first.
    if (at_end()) return fail("EOF while parsing a value");
    JsonValue v;
    if (!value(v)) return Err(std::move(err_));
    skip_ws();
    if (!at_end()) {
      // Consuming the first extra character makes the report name its column.
      advance();
      return fail("trailing characters");
    }
    return v;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  // pos_ names the character just consumed: columns count from 1 within a line, and a line feed
  // moves to the next line at column 0.
  void advance() {
    if (s_[i_] == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    ++i_;
  }
  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }
  // fail serves document(), which returns a Result directly; error serves the bool readers, whose
  // false travels up to document(), which then returns err_.
  Err<JsonError> fail(std::string msg) {
    err_ = JsonError{std::move(msg), pos_};
    return Err(err_);
  }
  bool error(std::string msg) {
    err_ = JsonError{std::move(msg), pos_};
    return false;
  }
  // A mismatch consumes the wrong character so its column is reported ("nulx" fails at column 4);
  // input that ends early, as in "tru", fails as EOF instead.
  bool expect_word(std::string_view w) {
    for (char c : w) {
      if (at_end()) return error("EOF while parsing a value");
      if (peek() != c) {
        advance();
        return error("expected ident");
      }
      advance();
    }
    return true;
  }

  // Reads one value; the cursor is on its first character.
  bool value(JsonValue& out) {
    // start is the column of the character about to be read, one past pos_; end is set after
    // reading to the last character consumed, which for a container is its closing bracket.
    TextPos start{pos_.line, pos_.column + 1};
    char c = peek();
    switch (c) {
      case 'n':
        if (!expect_word("null")) return false;
        out = JsonValue::null();
        break;
      case 't':
        if (!expect_word("true")) return false;
        out = JsonValue::boolean(true);
        break;
      case 'f':
        if (!expect_word("false")) return false;
        out = JsonValue::boolean(false);
        break;
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = JsonValue::string(std::move(s));
        break;
      }
      case '[':
        if (!array(out)) return false;
        break;
      case '{':
        if (!object(out)) return false;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!number(out)) return false;
          break;
        }
        // Any other character cannot start a value; it is consumed so its column is reported.
        advance();
        return error("expected value");
    }
    out.start = start;
    out.end = pos_;
    return true;
  }

  // Each array or object takes one unit of depth_left_ and gives it back on success. The unit that
  // brings the count to zero fails, so with max_depth 2 "[]" parses but "[[]]" does not. After a
  // failure the count is not restored, because parsing stops.
  bool enter() {
    if (--depth_left_ == 0) {
      advance();
      return error("recursion limit exceeded");
    }
    return true;
  }

  bool array(JsonValue& out) {
    if (!enter()) return false;
    advance();  // [
    out = JsonValue::array();
    skip_ws();
    if (at_end()) return error("EOF while parsing a list");
    // Handling the empty list here means a ']' at the top of the loop can only follow a comma.
    if (peek() == ']') {
      advance();
      ++depth_left_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (at_end()) return error("EOF while parsing a list");
      if (peek() == ']') {
        advance();
        return error("trailing comma");
      }
      JsonValue item;
      if (!value(item)) return false;
      out.items().push_back(std::move(item));
      skip_ws();
      if (at_end()) return error("EOF while parsing a list");
      // The separator is consumed before it is checked, so an unexpected one is reported at its
      // own column.
      char c = peek();
      advance();
      if (c == ']') break;
      if (c != ',') return error("expected `,` or `]`");
    }
    ++depth_left_;
    return true;
  }

  bool object(JsonValue& out) {
    if (!enter()) return false;
    advance();  // {
    out = JsonValue::object();
    skip_ws();
    if (at_end()) return error("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      ++depth_left_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() == '}') {
        advance();
        return error("trailing comma");
      }
      // string() expects the cursor on the opening quote, which this check guarantees.
      if (peek() != '"') {
        advance();
        return error("key must be a string");
      }
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() != ':') {
        advance();
        return error("expected `:`");
      }
      advance();
      skip_ws();
      // value() needs a character under the cursor.
      if (at_end()) return error("EOF while parsing a value");
      JsonValue v;
      if (!value(v)) return false;
      // Members keep file order and duplicate keys are kept; callers such as decode_record detect
      // duplicates.
      out.members().emplace_back(std::move(key), std::move(v));
      skip_ws();
      if (at_end()) return error("EOF while parsing an object");
      char c = peek();
      advance();
      if (c == '}') break;
      if (c != ',') return error("expected `,` or `}`");
    }
    ++depth_left_;
    return true;
  }

  // Reads exactly four hex digits of either case, most significant first, so "00e9" gives 0xE9. A
  // non-hex character is consumed before the fault.
  bool hex4(uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return error("EOF while parsing a string");
      char c = peek();
      advance();
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return error("invalid escape");
      out = out * 16 + d;
    }
    return true;
  }

  // Encodes a code point as 1 to 4 UTF-8 bytes; the callers here pass at most 0x10FFFF and never a
  // lone surrogate. For example, 0xE9 becomes C3 A9.
  static void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool string(std::string& out) {
    advance();  // opening quote
    for (;;) {
      if (at_end()) return error("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      // Raw bytes below 0x20, including the line feed, are allowed in a string only when escaped.
      if (c < 0x20) {
        advance();
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        advance();
        if (at_end()) return error("EOF while parsing a string");
        char e = peek();
        advance();
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            uint32_t cp;
            if (!hex4(cp)) return false;
            // A trailing surrogate is valid only as the second half of a pair.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone trailing surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                return error("unexpected end of hex escape");
              }
              advance();
              advance();
              uint32_t lo;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return error("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            append_utf8(out, cp);
            break;
          }
          default: return error("invalid escape");
        }
        continue;
      }
      // Any other byte starts a UTF-8 sequence; a length of zero is reported as an invalid code
      // point.
      size_t n = utf8_sequence_length(s_, i_);
      if (n == 0) {
        advance();
        return error("invalid unicode code point");
      }
      out.append(s_.substr(i_, n));
      // The bytes are skipped without advance(), so a multi-byte character counts as a single
      // column.
      for (size_t k = 0; k < n; ++k) ++i_;
      ++pos_.column;
    }
  }

  // Follows the RFC grammar: an optional minus, then a lone 0 or digits not starting with 0, then
  // an optional fraction and exponent that each need a digit. "01" fails at the second digit, and
  // "1." and "1e" fail as well.
  bool number(JsonValue& out) {
    size_t begin = i_;
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (peek() == '-') advance();
    if (!digit()) {
      if (!at_end()) advance();
      return error("invalid number");
    }
    if (peek() == '0') {
      advance();
      if (digit()) {
        advance();
        return error("invalid number");
      }
    } else {
      while (digit()) advance();
    }
    if (!at_end() && peek() == '.') {
      advance();
      if (!digit()) {
        if (!at_end()) advance();
        return error("invalid number");
      }
      while (digit()) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (!digit()) {
        if (!at_end()) advance();
        return error("invalid number");
      }
      while (digit()) advance();
    }
    // The lexeme is kept as written and its magnitude is never checked; any character after it, as
    // in "1x", is left for the caller to reject.
    out = JsonValue::number_lexeme(std::string(s_.substr(begin, i_ - begin)));
    return true;
  }

  std::string_view s_;
  // Byte index into s_; it drifts from pos_.column once line feeds or multi-byte characters have
  // been read.
  size_t i_ = 0;
  TextPos pos_;
  // Nesting levels left before the limit; see enter().
  int depth_left_;
  // The last fault recorded, which document() returns when a reader fails.
  JsonError err_;
};

}  // namespace

// Each call parses with a fresh Parser, so no state carries over between calls.
Result<JsonValue, JsonError> parse_json(std::string_view text, int max_depth) {
  return Parser(text, max_depth).document();
}

}  // namespace tavik
