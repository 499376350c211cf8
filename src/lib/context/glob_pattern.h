#pragma once
// Window-label patterns in glob form: "*" any run of characters, "?" one
// character, "\" makes the next character literal.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavik {

class GlobPattern {
 public:
  // Fails on a pattern that ends in a lone "\".
  static Result<GlobPattern, std::string> compile(std::string_view text);
  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string literals_;              // the character of each literal step
  std::basic_string<uint8_t> kinds_;  // literal, any one, any run
};

}  // namespace tavik
